#!/usr/bin/env bash
# Installs the test dependencies, builds, and runs every test: the suite with
# g++ on both Float80 back ends, with clang, under the address and
# undefined-behaviour sanitizers, the aarch64 build under qemu, and short
# fuzzing runs. Any failure stops the run with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
export CTEST_PARALLEL_LEVEL="$jobs"

step() {
  echo
  echo "=== $* ($(date -u +%H:%M:%S))"
}

step "test dependencies"
bash scripts/install-test-deps.sh
bash scripts/install-aarch64-deps.sh

step "g++, Float80 on the x87"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure

step "g++, Float80 in software"
cmake -S . -B build-soft -DCMAKE_BUILD_TYPE=Release -DNUMCON_FLOAT80=software \
  -DNUMCON_BUILD_BENCH=OFF
cmake --build build-soft
ctest --test-dir build-soft --output-on-failure

step "clang"
bash scripts/test-clang.sh

step "address and undefined-behaviour sanitizers"
bash scripts/test-sanitizers.sh

step "aarch64 under qemu"
bash scripts/test-aarch64.sh

step "fuzzing"
bash scripts/fuzz.sh 45

step "all tests passed"
