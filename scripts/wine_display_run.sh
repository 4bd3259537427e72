#!/usr/bin/env bash
# Runs a Windows program of the windows preset under wine64 on a virtual display (Xvfb), in a
# throwaway Wine prefix of its own (made first, removed last), so that Wine's windows are drawn
# as on a desktop. The program's exit code is this script's.
#   scripts/wine_display_run.sh build/windows/tests/window_live_tests.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z "${TV7R45_ON_DISPLAY:-}" ]]; then
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/tv7r45-wine-display.XXXXXX")
  trap '"$here/wine_prefix.sh" remove "$prefix"' EXIT
  "$here/wine_prefix.sh" make "$prefix"
  # Made without a display: its Wine server must be gone before the program starts on one.
  WINEPREFIX=$prefix "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w
  # A free display number of its own; the screen is as large as a technician's, and tall enough
  # for the window with all 23 rows of its result grid in view.
  status=0
  TV7R45_ON_DISPLAY=1 WINEPREFIX=$prefix xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@" ||
    status=$?
  exit "$status"
fi

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all
status=0
"$wine" "$@" || status=$?
# The prefix's Wine server and desktop go with the display.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$wineserver" -w 2>/dev/null || true
exit "$status"
