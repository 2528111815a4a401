#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Reproducible builds: copies the sources into two folders of different names
# and depths, builds the library and the programs in each (Release, no tests)
# and compares the results byte for byte. A difference names the file; the two
# builds stay under build-repro/ to be compared further (diffoscope, cmp -l).
#
#   bash scripts/check-reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
work=build-repro
rm -rf "$work"
trees=("$work/a" "$work/second-tree/of/numcon")

for tree in "${trees[@]}"; do
  mkdir -p "$tree/src"
  # The working tree as it is, without build folders and version control.
  tar -c --exclude='./build*' --exclude='./.git' --exclude='./out' . | tar -x -C "$tree/src"
  cmake -S "$tree/src" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DNUMCON_BUILD_TESTS=OFF \
    -DNUMCON_BUILD_BENCH=OFF -DNUMCON_BUILD_EXAMPLES=OFF \
    ${NUMCON_WERROR:+-DNUMCON_WERROR=$NUMCON_WERROR} >/dev/null
  cmake --build "$tree/build" -j"$jobs" --target numcon_numbers numcon_console gridrelax odestep \
    f48conv >/dev/null
done

status=0
for file in numcon/libnumcon_numbers.a numcon/libnumcon_console.a bin/gridrelax bin/odestep \
  bin/f48conv; do
  if cmp -s "${trees[0]}/build/$file" "${trees[1]}/build/$file"; then
    echo "same: $file"
  else
    echo "DIFFERENT: $file (${trees[0]}/build/$file, ${trees[1]}/build/$file)"
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "the two builds differ"
  exit 1
fi
rm -rf "$work"
echo "reproducible: the same library and programs from two folders"
