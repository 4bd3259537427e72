#!/usr/bin/env bash
# A throwaway Wine prefix for the Windows tests: `make DIR` creates it (Wine's first start, the
# slow part), `remove DIR` stops its Wine server and deletes it.
#   make DIR LOCALE   a prefix of another language, as ru_RU.UTF-8 gives a Russian Windows (ANSI
#                     code page 1251, OEM 866). Wine takes its language from the C library's
#                     locale, so that locale is compiled into DIR/unix-locale (the system's own
#                     locales stay untouched); programs run in the prefix with
#                     LOCPATH=DIR/unix-locale LC_ALL=LOCALE.
set -euo pipefail

action=${1:?make or remove}
prefix=${2:?prefix directory}
locale=${3:-}
export WINEPREFIX=$prefix WINEDEBUG=-all
# No display is needed, and none is wanted: Wine must not try to reach one.
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

case "$action" in
  make)
    rm -rf "$prefix"
    mkdir -p "$prefix"
    language=()
    if [[ -n "$locale" ]]; then
      # ru_RU.UTF-8: the source ru_RU in the charset UTF-8.
      mkdir -p "$prefix/unix-locale"
      localedef -i "${locale%%.*}" -f "${locale#*.}" "$prefix/unix-locale/$locale"
      language=(LOCPATH="$prefix/unix-locale" LC_ALL="$locale")
    fi
    # Asks nothing (no Mono or Gecko installers) and waits until the prefix is ready.
    env "${language[@]}" WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot --init >/dev/null 2>&1
    ;;
  remove)
    if [[ -d "$prefix" ]]; then
      "$wineserver" -k 2>/dev/null || true
      rm -rf "$prefix"
    fi
    ;;
  *)
    echo "wine_prefix: make or remove, not $action" >&2
    exit 2
    ;;
esac
