#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang and runs each of them for a bounded
# time, all at once, starting from its committed corpus.
#
#   bash scripts/fuzz.sh [seconds-per-target]     (default 45)
#
# The fuzzers grow a copy of the corpus in a temporary directory, so the
# committed corpora stay as they are. Any crash, failed check, leak, timeout or
# memory blow-up fails the run; the input that caused it is kept under
# build-fuzz/fuzz-artifacts/<target>/ and the log under build-fuzz/fuzz-logs/.
# After fixing the defect, minimise the input and add it to
# fuzz/corpus/<target>/ under a name that says what it tests: the corpus is
# replayed by the ordinary test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-45}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bash scripts/fuzz.sh [seconds-per-target]" >&2
  exit 2
fi

bash scripts/install-test-deps.sh
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build=build-fuzz
targets=(fuzz_parse fuzz_f48_ops fuzz_text fuzz_line_editor fuzz_readers fuzz_from_chars fuzz_f48conv_text)

# RelWithDebInfo: the reports get their source lines and the targets run fast.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUMCON_BUILD_FUZZ=ON -DNUMCON_BUILD_TESTS=OFF -DNUMCON_BUILD_BENCH=OFF \
  ${NUMCON_WERROR:+-DNUMCON_WERROR=$NUMCON_WERROR}
cmake --build "$build" -j"$jobs" --target fuzz_targets

artifacts="$PWD/$build/fuzz-artifacts"
logs="$PWD/$build/fuzz-logs"
rm -rf "$artifacts" "$logs"
mkdir -p "$artifacts" "$logs"
work="$(mktemp -d "${TMPDIR:-/tmp}/numcon-fuzz.XXXXXX")"
pids=()
cleanup() {
  # Only the fuzzers still running (an interrupted run); finished ones are
  # blanked out once waited for, so no reused process id is ever hit.
  for pid in "${pids[@]}"; do [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "fuzzing ${targets[*]} for ${seconds}s each"
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "$artifacts/$target"
  cp fuzz/corpus/"$target"/* "$work/$target"/
  # -timeout: no single input takes more than a few milliseconds, so one that
  # takes seconds is a hang; -rss_limit_mb: the default, said out loud.
  "$PWD/$build/bin/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target/" "$work/$target" \
    </dev/null >"$logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  pids[$i]=""
  found=("$artifacts/$target"/*)
  [ -e "${found[0]}" ] || found=()
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log")"
  if [ "$status" -ne 0 ] || [ ${#found[@]} -ne 0 ]; then
    failed+=("$target")
    echo
    echo "FAILED: $target (exit status $status)"
    grep -E 'ERROR|check failed|SUMMARY|runtime error' "$logs/$target.log" | head -n 20 || true
    for f in "${found[@]}"; do
      echo "  input kept: $f"
    done
    echo "  log: $logs/$target.log"
    echo "  replay: $build/bin/$target <input>"
    echo "  minimise: $build/bin/$target -minimize_crash=1 -runs=100000 <input>"
  else
    echo "ok: $target, ${runs:-?} inputs"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: no findings"
