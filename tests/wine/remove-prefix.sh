#!/usr/bin/env bash
# Stops the Wine server of the prefix given and removes the prefix.
set -euo pipefail
prefix=$1
if [ -d "$prefix" ]; then
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix" "$prefix.lock"
fi
