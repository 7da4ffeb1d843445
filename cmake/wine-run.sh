#!/bin/sh
# Runs a 32-bit Windows program under Wine, quietly, in a Wine prefix of the project's own. The first
# run creates the prefix; a lock keeps parallel test runs from creating it twice.
export WINEDEBUG=-all
export WINEARCH=win32
export WINEPREFIX="${OSTREL_WINEPREFIX:-${HOME:-/tmp}/.wine-ostrel32}"
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1; wineserver -w'
fi
exec wine "$@"
