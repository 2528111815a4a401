#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything, tests and benchmarks included, with clang in Release mode
# (warnings are errors, as with g++) and runs the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-test-deps.sh
# CMAKE_BUILD_PARALLEL_LEVEL, as cmake itself reads it, also sets the test jobs.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build=build-clang

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DNUMCON_BUILD_TESTS=ON -DNUMCON_BUILD_BENCH=ON \
  ${NUMCON_WERROR:+-DNUMCON_WERROR=$NUMCON_WERROR}
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
