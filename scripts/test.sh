#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: in the optimised build (which also
# builds the benchmarks), in the AddressSanitizer + UndefinedBehaviorSanitizer build, and in the
# Windows cross build, whose tests run under Wine (label windows; it also packs the zip).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in release asan-ubsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "=== windows"
started=$SECONDS
cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows
echo "=== windows: built and tested in $((SECONDS - started)) s"
