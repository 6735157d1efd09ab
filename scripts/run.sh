#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the analyser.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)" --target dtmf
exec "$BUILD/analyser/dtmf" "$@"
