#!/usr/bin/env bash
# Runs a Windows program under Wine, in the project's own Wine prefix
# (WINEPREFIX when set, else build-win/wineprefix), booting it first when it
# is new. Used by CTest for every Windows test program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build-win/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Two test programs starting at once must not both boot the prefix.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1
  flock -u 9
fi
exec "$wine" "$@"
