#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for a fixed number of inputs; skipped where clang is not installed.
# TV7R45_FUZZ_RUNS sets the number of inputs of the fast targets (1000000 by default); the
# targets whose every input builds a whole command tree or whole documents run a share of it
# (kept to a few minutes each on two cores). With --build-only it builds them and stops: the test
# command builds them so in the background, niced, while its other stages run.
#   scripts/fuzz.sh [--build-only]
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
if [[ "${1:-}" == --build-only ]]; then
  build_only=true
  # Started in a session of its own it is a scheduling group of its own: the group is niced, so
  # that the build takes what the other stages leave.
  echo 19 >/proc/self/autogroup 2>/dev/null || true
fi

runs=${TV7R45_FUZZ_RUNS:-1000000}
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed, skipped"
  exit 0
fi
build=build/fuzz
targets=(read_reply_fuzz identify_reply_fuzz cli_input_fuzz store_location_fuzz iso_time_fuzz
  history_format_fuzz cli_report_fuzz dashboard_request_fuzz trace_reader_fuzz scenario_fuzz)
# The slower targets' share of the runs: 1/N.
declare -A share=([store_location_fuzz]=5 [cli_input_fuzz]=20 [history_format_fuzz]=20
  [cli_report_fuzz]=50)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTV7R45_FUZZ=ON -DTV7R45_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"
$build_only && exit 0

# One target's run (fuzz.sh's own, exported for xargs): TARGET RUNS.
run_target() {
  local target=$1 target_runs=$2 start=$SECONDS done_line
  local corpus="$build/corpus/$target" log="$build/$target.log"
  mkdir -p "$corpus"
  # The trace reader starts from the traces of the tests: real blocks to mutate.
  if [[ $target == trace_reader_fuzz ]]; then
    cp -n tests/data/traces/*.pcapng "$corpus"/
  fi
  if ! "$build/tests/fuzz/$target" -runs="$target_runs" "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz: $target failed; the input that did it is in the current directory" >&2
    return 1
  fi
  done_line=$(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)
  echo "fuzz: $target: ${done_line:-no summary} ($((SECONDS - start)) s)"
}
export -f run_target
export build

# Each target is one process: they run side by side, one a core.
for target in "${targets[@]}"; do
  echo "$target" "$((runs / ${share[$target]:-1}))"
done | xargs -n 2 -P "$(nproc)" bash -c 'run_target "$@"' _
