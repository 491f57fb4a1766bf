#!/usr/bin/env bash
# Runs a Windows program under Wine, in the project's own Wine prefix
# (WINEPREFIX when set, else build-win/wineprefix), booting it first when it
# is new. Used by CTest for every Windows test program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build-win/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
wine=/usr/lib/wine/wine64
# The marker is written once the boot has ended: the prefix's own files
# appear while it is still going on, and a program started then fails.
if [ ! -f "$WINEPREFIX/.booted" ]; then
  mkdir -p "$WINEPREFIX"
  # Test programs starting at once wait for the one that boots the prefix.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.booted" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
    touch "$WINEPREFIX/.booted"
  fi
  flock -u 9
  exec 9>&-
fi
exec "$wine" "$@"
