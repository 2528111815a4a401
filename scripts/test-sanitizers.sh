#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything with clang under the address and undefined-behaviour
# sanitizers and runs the whole test suite there. Any sanitizer report ends the
# process that made it with a failure, so the test that ran it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-test-deps.sh
# CMAKE_BUILD_PARALLEL_LEVEL, as cmake itself reads it, also sets the test jobs.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build=build-asan

# RelWithDebInfo: optimised code keeps the heavy random tests short, and the
# debug information gives the reports their source lines.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUMCON_SANITIZE=address,undefined -DNUMCON_BUILD_BENCH=OFF \
  ${NUMCON_WERROR:+-DNUMCON_WERROR=$NUMCON_WERROR}
cmake --build "$build" -j"$jobs"

# The random tests scale their iteration counts by this. Sanitized code runs a
# few times slower, but the whole suite at full count still takes about two
# minutes on two cores, build included; lower it for a quick look.
export NUMCON_TEST_SCALE="${NUMCON_TEST_SCALE:-1}"
# Leak checking runs at exit() in every process, the forked children and the
# programs under test included; children that end with _exit() skip it.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:print_stacktrace=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="print_suppressions=0"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
