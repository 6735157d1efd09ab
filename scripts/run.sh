#!/usr/bin/env bash
# Installs what the project needs, builds it and starts a program: the
# analyser (default) or, with "decoder" as the first argument, the component's
# test window. Further arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
program=dtmf
if [ "${1:-}" = dtmf ] || [ "${1:-}" = decoder ]; then
  program=$1
  shift
fi
./scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)" --target "$program"
case $program in
  dtmf) exec "$BUILD/analyser/dtmf" "$@" ;;
  decoder) exec "$BUILD/decoder/decoder" "$@" ;;
esac
