#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the analyser.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"
if [ -x "$BUILD/analyser/dtmf" ]; then
  exec "$BUILD/analyser/dtmf" "$@"
fi
# Until the analyser window exists: decode a generated key-5 tone with dtmf-report.
sample="$BUILD/samples/key5.wav"
mkdir -p "$(dirname "$sample")"
sox -n -r 44100 -c 2 -b 16 "$sample" synth 0.2 sine 770 sine 1336 remix 1,2 1,2 gain -n -3
exec "$BUILD/tools/dtmf-report" "$sample" "$@"
