#!/usr/bin/env bash
# Fails, naming each file, when a C++ file of the tree differs from what
# .clang-format makes of it. Run by the test command (a ctest entry);
# `clang-format -i FILE` mends a file it names.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
mapfile -d '' files < <(find . \( -path ./build -o -path './build-*' -o -path ./.git \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
bad=()
for f in "${files[@]}"; do
  if ! "$CLANG_FORMAT" --dry-run -Werror "$f" >/dev/null 2>&1; then bad+=("${f#./}"); fi
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "not formatted with .clang-format (${#bad[@]} files):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} files formatted"
