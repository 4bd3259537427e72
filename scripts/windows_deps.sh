#!/usr/bin/env bash
# Builds (or finds in the cache) the libraries the Windows build needs (SQLite and libpq for the
# history, Qt for the window) and writes the cmake options that point at them into OUT/options,
# one per line; each build's messages go to OUT/<name>.log. Used by the test command, which runs
# it in the background; each script nices its own builds.
#   scripts/windows_deps.sh OUT
set -euo pipefail
out=${1:?output folder}
cd "$(dirname "$0")/.."
# Started in a session of its own (so that it can be stopped as a whole), it is a scheduling group
# of its own too, which the kernel gives as much of the processor as all the rest, whatever the
# nice values inside it: the group itself is niced, so that the builds take what the tests leave.
echo 19 >/proc/self/autogroup 2>/dev/null || true

libs=$(scripts/windows_libs.sh 2>"$out/libs.log")
options=("-DTV7R45_WINDOWS_LIBS=$libs")
qt=$(scripts/windows_qt.sh 2>"$out/qt.log")
options+=("-DTV7R45_WINDOWS_QT=$qt")
printf '%s\n' "${options[@]}" >"$out/options.tmp"
mv "$out/options.tmp" "$out/options"
