#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources and that no include reaches a layer
# above its own, then builds and runs every test: in the optimised build (which also builds the
# benchmarks) and in the AddressSanitizer + UndefinedBehaviorSanitizer build, warnings as errors; the soak label in the optimised build,
# with its figures; the Windows cross build, whose tests run under Wine (label windows; it also
# packs the zip); then the fuzz targets for a fixed number of inputs each (built in the
# background from the start). Each stage ends with the seconds it took. After every stage that
# runs tests, the user's real data folder must be as it was before them
# (scripts/real_store_guard.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
stage_started=$SECONDS
stage() {
  echo "=== $1"
  stage_started=$SECONDS
}
stage_done() {
  echo "=== $1: $((SECONDS - stage_started)) s"
}

stage setup
scripts/setup.sh
stage_done setup

# The Windows libraries (SQLite and libpq for the history, Qt for the window) are built once per
# machine into a cache outside the clone; the first time they take the longest of all. They build
# in the background, niced and in a process group of their own, while the Linux stages run (whose
# tests leave a core idle); the windows stage waits for them.
windows_deps=$(mktemp -d)
setsid scripts/windows_deps.sh "$windows_deps" &
windows_deps_builder=$!

# The compiler cache, outside the clone: a second run, from this clone or any other, compiles
# only what changed. Paths inside the clone go into its keys relative to the clone. Set after the
# Windows libraries' build has started: their objects are never reused, and Qt's would crowd out
# the project's.
source scripts/cache_root.sh
export CCACHE_DIR=$cache_root/ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=5G
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
ccache --zero-stats >/dev/null

# The fuzz targets are built in the background too, niced, from the start: the fuzz stage then
# only runs them.
fuzz_build_log=$(mktemp)
setsid scripts/fuzz.sh --build-only >"$fuzz_build_log" 2>&1 &
fuzz_builder=$!

# The user's real data folder, as it was before any test: it must be the same after every stage.
real_store=$(mktemp)
trap 'kill -- -"$windows_deps_builder" 2>/dev/null || true
  kill -- -"$fuzz_builder" 2>/dev/null || true
  rm -rf "$real_store" "$windows_deps" "$fuzz_build_log"' EXIT
scripts/real_store_guard.sh snapshot "$real_store"

stage format
scripts/check_format.sh
scripts/check_layers.sh
scripts/check_source_tree.sh
stage_done format

for preset in release asan-ubsan; do
  stage "$preset"
  cmake --preset "$preset" -DTV7R45_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  # The QEMU guest (label e2e) runs once, on the optimised build: under the sanitizers its
  # software-emulated minutes would buy little.
  if [[ $preset == release ]]; then
    ctest --preset "$preset" -LE soak
  else
    ctest --preset "$preset" -LE "soak|e2e"
  fi
  scripts/real_store_guard.sh check "$real_store"
  stage_done "$preset"
done

# The soak label runs in the optimised build only; its figures are shown.
stage soak
soak_log=build/release/soak.log
if ! ctest --preset release -L soak -V >"$soak_log" 2>&1; then
  cat "$soak_log"
  exit 1
fi
grep -E 'soak figures|^[0-9]+:   |Total Test time' "$soak_log"
scripts/real_store_guard.sh check "$real_store"
stage_done soak

stage windows
# The history's libraries are waited for; Qt for Windows only until the run has taken
# qt_wait_until seconds, so that a machine's first run, where Qt may take longer to build than
# the Linux stages take to run, stays within its time. Its build is then stopped and goes on
# where it stopped at the next run (its build folder is kept in the cache); this run builds and
# tests the Windows command line and the history without the window.
qt_wait_until=${TV7R45_QT_WAIT_UNTIL:-3000}
while kill -0 "$windows_deps_builder" 2>/dev/null; do
  [[ -f $windows_deps/libs.options && $((SECONDS - started)) -ge $qt_wait_until ]] && break
  sleep 5
done
if [[ -f $windows_deps/qt.options ]] || ! kill -0 "$windows_deps_builder" 2>/dev/null; then
  if ! wait "$windows_deps_builder"; then
    cat "$windows_deps"/*.log
    exit 1
  fi
else
  kill -- -"$windows_deps_builder" 2>/dev/null || true
  wait "$windows_deps_builder" 2>/dev/null || true
  echo "=== windows: Qt for Windows was not built after $((SECONDS - started)) s of the run;" \
    "this run leaves the window out, the next goes on with its build"
fi
echo "=== windows: $((SECONDS - stage_started)) s waiting for its libraries (and Qt)"
grep -h 'built in' "$windows_deps"/*.log || true
windows_options=("$(cat "$windows_deps/libs.options")")
if [[ -f $windows_deps/qt.options ]]; then
  windows_options+=("$(cat "$windows_deps/qt.options")")
else
  windows_options+=(-DTV7R45_WINDOWS_QT=OFF)
fi
cmake --preset windows -DTV7R45_WERROR=ON "${windows_options[@]}" >/dev/null
cmake --build --preset windows
ctest --preset windows
scripts/real_store_guard.sh check "$real_store"
stage_done windows

stage fuzz
if ! wait "$fuzz_builder"; then
  cat "$fuzz_build_log"
  exit 1
fi
echo "=== fuzz: its build was ready after $((SECONDS - stage_started)) s of waiting"
scripts/fuzz.sh
scripts/real_store_guard.sh check "$real_store"
stage_done fuzz

ccache --show-stats | grep -E '^(Cacheable calls|  Hits|  Misses):' | sed 's/^ */compiler cache: /'
echo "=== every stage passed in $((SECONDS - started)) s"
