#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: the suite with g++ on both Float80 back ends,
# with clang, under the address and undefined-behaviour sanitizers, the
# aarch64 build under qemu, a two-folder reproducibility check, short
# fuzzing runs and the Python package on NumPy 2 and NumPy 1.24. Any failure stops the run with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

all_steps=(gcc soft clang asan aarch64 repro fuzz python)

usage() {
  cat <<'EOF'
Usage: bash scripts/test-all.sh [--only STEPS | --skip STEPS] [--help]

Builds and runs the tests, step by step, stopping at the first failure.
STEPS is a comma-separated list of:

  gcc      the suite with g++, Float80 on the x87            (build/)
  soft     the suite with g++, Float80 in software           (build-soft/)
  clang    the suite with clang                              (build-clang/)
  asan     the suite under AddressSanitizer and UBSan        (build-asan/)
  aarch64  the aarch64 cross build, the suite under qemu     (build-aarch64/)
  repro    the library and programs built in two folders, compared
  fuzz     the libFuzzer targets, 45 s each                  (build-fuzz/)
  python   the Python package: its wheel, pytest on NumPy 2 and
           on NumPy 1.24, each in a fresh virtual environment (build-python/)

  --only STEPS   run only these steps, e.g. --only gcc,soft
  --skip STEPS   run all steps but these, e.g. --skip aarch64,fuzz
  --help         show this text

Missing Debian packages that the chosen steps need are installed with
apt-get (through sudo when not run as root), after a line that names them;
aarch64 also enables the arm64 architecture; python installs NumPy, pytest
and Dask from the Python package index into its virtual environments.
NUMCON_WERROR=ON or OFF in the environment is passed to every build (CI sets
ON); CMAKE_BUILD_PARALLEL_LEVEL sets the jobs (default: all processors).
EOF
}

# check_steps LIST: every name in the comma-separated LIST is a step.
check_steps() {
  local name
  for name in ${1//,/ }; do
    if [[ " ${all_steps[*]} " != *" $name "* ]]; then
      echo "test-all.sh: no step '$name' (steps: ${all_steps[*]})" >&2
      exit 2
    fi
  done
}

only=""
skip=""
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --only) [ $# -ge 2 ] || { usage >&2; exit 2; }; check_steps "$2"; only="$2"; shift 2 ;;
    --only=*) check_steps "${1#*=}"; only="${1#*=}"; shift ;;
    --skip) [ $# -ge 2 ] || { usage >&2; exit 2; }; check_steps "$2"; skip="$2"; shift 2 ;;
    --skip=*) check_steps "${1#*=}"; skip="${1#*=}"; shift ;;
    *) echo "test-all.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
if [ -n "$only" ] && [ -n "$skip" ]; then
  echo "test-all.sh: --only and --skip do not go together" >&2
  exit 2
fi

steps=()
for name in "${all_steps[@]}"; do
  if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
  if [[ ",$skip," == *",$name,"* ]]; then continue; fi
  steps+=("$name")
done
selected() { [[ " ${steps[*]} " == *" $1 "* ]]; }

jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
export CTEST_PARALLEL_LEVEL="$jobs"
# The sub-scripts read NUMCON_WERROR from the environment as well.
werror=()
if [ -n "${NUMCON_WERROR:-}" ]; then
  export NUMCON_WERROR
  werror=(-DNUMCON_WERROR="$NUMCON_WERROR")
fi

step() {
  echo
  echo "=== $* ($(date -u +%H:%M:%S))"
}

echo "steps: ${steps[*]}"
step "test dependencies"
bash scripts/install-test-deps.sh
if selected aarch64; then
  bash scripts/install-aarch64-deps.sh
fi

if selected gcc; then
  step "g++, Float80 on the x87"
  # Tests and benchmarks said out loud: build/ may come from the README's
  # first command.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNUMCON_BUILD_TESTS=ON \
    -DNUMCON_BUILD_BENCH=ON "${werror[@]}"
  cmake --build build
  ctest --test-dir build --output-on-failure
fi

if selected soft; then
  step "g++, Float80 in software"
  # Prefix /usr, as a Debian package build configures it: the installation
  # test then sees the multiarch library folder (lib/x86_64-linux-gnu).
  cmake -S . -B build-soft -DCMAKE_BUILD_TYPE=Release -DNUMCON_FLOAT80=software \
    -DNUMCON_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr "${werror[@]}"
  cmake --build build-soft
  ctest --test-dir build-soft --output-on-failure
fi

if selected clang; then
  step "clang"
  bash scripts/test-clang.sh
fi

if selected asan; then
  step "address and undefined-behaviour sanitizers"
  bash scripts/test-sanitizers.sh
fi

if selected aarch64; then
  step "aarch64 under qemu"
  bash scripts/test-aarch64.sh
fi

if selected repro; then
  step "reproducible build"
  bash scripts/check-reproducible.sh
fi

if selected fuzz; then
  step "fuzzing"
  bash scripts/fuzz.sh 45
fi

if selected python; then
  step "Python package"
  # The reference the tests compare with: the library's own results.
  cmake -S . -B build-python/ref -DCMAKE_BUILD_TYPE=Release -DNUMCON_BUILD_TESTS=ON \
    -DNUMCON_BUILD_PROGRAMS=OFF -DNUMCON_BUILD_BENCH=OFF -DNUMCON_BUILD_EXAMPLES=OFF \
    -DNUMCON_INSTALL=OFF "${werror[@]}"
  cmake --build build-python/ref --target f48_reference
  # One wheel, built as pip install . builds it (against NumPy 2), installed
  # into a fresh environment with the newest NumPy 2 and one with NumPy 1.24.
  rm -rf build-python/wheel build-python/venv-numpy2 build-python/venv-numpy1
  python3 -m venv build-python/venv-numpy2
  python3 -m venv build-python/venv-numpy1
  build-python/venv-numpy2/bin/pip install --quiet --disable-pip-version-check \
    "numpy>=2" pytest "dask[distributed]"
  build-python/venv-numpy1/bin/pip install --quiet --disable-pip-version-check \
    numpy==1.24.4 pytest
  build-python/venv-numpy2/bin/pip wheel --quiet --disable-pip-version-check --no-deps \
    -w build-python/wheel -C build-dir=build-python/skbuild \
    -C cmake.define.NUMCON_WERROR="${NUMCON_WERROR:-OFF}" .
  for venv in build-python/venv-numpy2 build-python/venv-numpy1; do
    "$venv"/bin/pip install --quiet --disable-pip-version-check --no-deps build-python/wheel/numcon-*.whl
    echo "--- $("$venv"/bin/python -c 'import numpy; print("NumPy", numpy.__version__)')"
    # From tests/python, so that the package comes from the environment.
    (cd tests/python && NUMCON_F48_REFERENCE="$PWD/../../build-python/ref/bin/f48_reference" \
      "../../$venv/bin/python" -m pytest -q -p no:cacheprovider .)
  done
fi

step "passed: ${steps[*]}"
