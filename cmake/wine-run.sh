#!/bin/sh
# Runs a Windows program under Wine, quietly, in a Wine prefix of the project's own: 32-bit, or
# 64-bit after --win64 (wine-run.sh [--win64] PROGRAM ARGS...). The first run creates the prefix;
# a lock keeps parallel test runs from creating it twice, and a marker written only after the
# creation has finished keeps them from using a half-made prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${1:-}" = "--win64" ]; then
  shift
  export WINEARCH=win64
  export WINEPREFIX="${OSTREL_WINEPREFIX64:-${HOME:-/tmp}/.wine-ostrel64}"
  # Debian keeps the 64-bit loader out of PATH.
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
else
  export WINEARCH=win32
  export WINEPREFIX="${OSTREL_WINEPREFIX:-${HOME:-/tmp}/.wine-ostrel32}"
  wine=wine
fi
ready="$WINEPREFIX.ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '
    [ -f "$1" ] && exit 0
    "$2" wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$1"' sh "$ready" "$wine"
fi
exec "$wine" "$@"
