#!/usr/bin/env bash
# Builds (or finds in the cache) the libraries the Windows build needs (SQLite and libpq for the
# history, Qt for the window) and writes the cmake option that points at each into
# OUT/libs.options and OUT/qt.options as it is ready; each build's messages go to OUT/<name>.log. Used by the test command, which runs
# it in the background; each script nices its own builds.
#   scripts/windows_deps.sh OUT
set -euo pipefail
out=${1:?output folder}
cd "$(dirname "$0")/.."
# Started in a session of its own (so that it can be stopped as a whole), it is a scheduling group
# of its own too, which the kernel gives as much of the processor as all the rest, whatever the
# nice values inside it: the group itself is niced, so that the builds take what the tests leave.
echo 19 >/proc/self/autogroup 2>/dev/null || true

# Each part's options go into a file of their own once it is built: the history's libraries
# first (the Windows build needs them), then Qt (the window needs it).
libs=$(scripts/windows_libs.sh 2>"$out/libs.log")
echo "-DTV7R45_WINDOWS_LIBS=$libs" >"$out/libs.tmp"
mv "$out/libs.tmp" "$out/libs.options"
qt=$(scripts/windows_qt.sh 2>"$out/qt.log")
echo "-DTV7R45_WINDOWS_QT=$qt" >"$out/qt.tmp"
mv "$out/qt.tmp" "$out/qt.options"
