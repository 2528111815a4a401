#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds everything for 64-bit Arm Linux (Float80 in software there) and
# runs the whole test suite under qemu-user, the programs' transcripts
# included. Needs no terminal and no input; installs what is missing first.
#
#   scripts/test-aarch64.sh [build directory, default build-aarch64]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-aarch64-deps.sh </dev/null
# CMAKE_BUILD_PARALLEL_LEVEL, as cmake itself reads it, also sets the test jobs.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build="${1:-build-aarch64}"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  ${NUMCON_WERROR:+-DNUMCON_WERROR=$NUMCON_WERROR}
cmake --build "$build" -j"$jobs"

# The random tests scale their iteration counts by this. Under the emulator the
# full count costs about a minute on two cores; lower it for a quick look.
export NUMCON_TEST_SCALE="${NUMCON_TEST_SCALE:-1}"
# A cross build that quietly lost its tests (no GoogleTest for the target)
# must not pass.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" </dev/null
