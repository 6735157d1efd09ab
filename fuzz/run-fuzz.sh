#!/usr/bin/env bash
# Runs a fuzzer for a bounded time on a scratch copy of its seeds.
# usage: run-fuzz.sh FUZZER SEED_DIR SECONDS [MAX_LEN] [libFuzzer options...]
# MAX_LEN defaults to 16384 (the short run of the tests). With DTMF_FUZZ_BIG_WAV=1
# a seed is added whose 4.5 MiB data chunk takes the reader's huge-page path
# (for the file analysis fuzzer; give a MAX_LEN of a few MiB with it).
# SECONDS of 0 runs until the options end it (-runs=N).
set -euo pipefail
fuzzer=$1 seeds=$2 seconds=$3 max_len=${4:-16384}
shift $(( $# < 4 ? $# : 4 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp "$seeds"/* "$work/corpus/"
if [ "${DTMF_FUZZ_BIG_WAV:-0}" = 1 ]; then
  # Transform-size byte 6 (2048), then RIFF WAVE, fmt of 16 (2 x 16-bit at 44100), data of 0x480000 bytes.
  { printf '\006RIFF\044\000\110\000WAVEfmt \020\000\000\000\001\000\002\000\104\254\000\000\020\261\002\000\004\000\020\000'
    printf 'data\000\000\110\000'
    head -c 4718592 /dev/urandom; } >"$work/corpus/big-data-chunk"
fi
cd "$work"
time_opt=()
[ "$seconds" != 0 ] && time_opt=(-max_total_time="$seconds")
TMPDIR="$work" "$fuzzer" "${time_opt[@]}" -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 "$@" "$work/corpus" 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
