#!/usr/bin/env bash
# Builds (or finds in the cache) every library the Windows build needs (SQLite and libpq for the
# history, Qt for the window) and writes the cmake options that point at them into OUT/options,
# one per line; each build's messages go to OUT/<name>.log. Used by the test command, which runs
# it in the background.
#   scripts/windows_deps.sh OUT
set -euo pipefail
out=${1:?output folder}
cd "$(dirname "$0")/.."

libs=$(nice -n 10 scripts/windows_libs.sh 2>"$out/libs.log")
qt=$(nice -n 10 scripts/windows_qt.sh 2>"$out/qt.log")
printf '%s\n' "-DTV7R45_WINDOWS_LIBS=$libs" "-DTV7R45_WINDOWS_QT=$qt" >"$out/options.tmp"
mv "$out/options.tmp" "$out/options"
