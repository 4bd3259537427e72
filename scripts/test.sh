#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: in the optimised build (which also
# builds the benchmarks) and in the AddressSanitizer + UndefinedBehaviorSanitizer build; the soak
# label in the optimised build, with its figures; the Windows cross build, whose tests run under
# Wine (label windows; it also packs the zip); then the fuzz targets for a fixed number of inputs
# each.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in release asan-ubsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  # The QEMU guest (label e2e) runs once, on the optimised build: under the sanitizers its
  # software-emulated minutes would buy little.
  if [[ $preset == release ]]; then
    ctest --preset "$preset" -LE soak
  else
    ctest --preset "$preset" -LE "soak|e2e"
  fi
done
# The soak label runs in the optimised build only; its figures are shown.
soak_log=build/release/soak.log
if ! ctest --preset release -L soak -V >"$soak_log" 2>&1; then
  cat "$soak_log"
  exit 1
fi
grep -E 'soak figures|^[0-9]+:   |Total Test time' "$soak_log"

echo "=== windows"
started=$SECONDS
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
echo "=== windows: built and tested in $((SECONDS - started)) s"

scripts/fuzz.sh
