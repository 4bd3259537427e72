#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: in the optimised build (which also
# builds the benchmarks) and in the AddressSanitizer + UndefinedBehaviorSanitizer build; the soak
# label's figures are shown; then the fuzz targets run for a fixed number of inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in release asan-ubsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -LE soak
  soak_log="build/$preset/soak.log"
  if ! ctest --preset "$preset" -L soak -V >"$soak_log" 2>&1; then
    cat "$soak_log"
    exit 1
  fi
  grep -E 'soak figures|^[0-9]+:   |Total Test time' "$soak_log"
done
scripts/fuzz.sh
