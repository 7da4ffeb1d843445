#!/bin/sh
# Runs a 32-bit Windows program under Wine, quietly, in a Wine prefix of the project's own. The first
# run creates the prefix; a lock keeps parallel test runs from creating it twice, and a marker written
# only after the creation has finished keeps them from using a half-made prefix.
export WINEDEBUG=-all
export WINEARCH=win32
export WINEPREFIX="${OSTREL_WINEPREFIX:-${HOME:-/tmp}/.wine-ostrel32}"
export WINEDLLOVERRIDES="mscoree,mshtml="
ready="$WINEPREFIX.ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '
    [ -f "$1" ] && exit 0
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$1"' sh "$ready"
fi
exec wine "$@"
