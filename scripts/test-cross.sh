#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds everything for another target and runs the whole test suite
# there, the programs' transcripts included: aarch64 (64-bit Arm) and armhf
# (32-bit Arm) under qemu-user with Float80 in software, i386 on the x86-64
# kernel itself with Float80 on the x87. Needs no terminal and no input;
# installs what is missing first.
#
#   scripts/test-cross.sh TARGET [build directory, default build-TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/test-cross.sh aarch64|armhf|i386 [build directory]" >&2
  exit 2
fi
target="$1"
case "$target" in
  aarch64) toolchain=cmake/aarch64-linux-gnu.cmake ;;
  armhf) toolchain=cmake/arm-linux-gnueabihf.cmake ;;
  i386) toolchain=cmake/i686-linux-gnu.cmake ;;
  *) echo "test-cross.sh: no target '$target' (targets: aarch64 armhf i386)" >&2; exit 2 ;;
esac
build="${2:-build-$target}"

bash scripts/install-cross-deps.sh "$target" </dev/null
# CMAKE_BUILD_PARALLEL_LEVEL, as cmake itself reads it, also sets the test jobs.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  ${NUMCON_WERROR:+-DNUMCON_WERROR=$NUMCON_WERROR}
cmake --build "$build" -j"$jobs"

# The random tests scale their iteration counts by this. Under the emulator the
# full count costs about a minute on two cores; lower it for a quick look.
export NUMCON_TEST_SCALE="${NUMCON_TEST_SCALE:-1}"
# A cross build that quietly lost its tests (no GoogleTest for the target)
# must not pass.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" </dev/null
