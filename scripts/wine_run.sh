#!/usr/bin/env bash
# Runs a Windows program of the windows preset under wine64, quietly, in the Wine prefix named by
# WINEPREFIX (the test run makes a throwaway one: scripts/wine_prefix.sh). The program's exit code
# is this script's.
#   WINEPREFIX=/tmp/p scripts/wine_run.sh build/windows/cli/tv7r45-cli.exe --simulate list
set -euo pipefail

if [[ -z "${WINEPREFIX:-}" ]]; then
  echo "wine_run: set WINEPREFIX (scripts/wine_prefix.sh make DIR makes one)" >&2
  exit 125
fi
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
exec "$wine" "$@"
