#!/usr/bin/env bash
# Stops the Wine server of the prefix given and removes the prefix.
set -euo pipefail
prefix=$1
if [ -d "$prefix" ]; then
  # The server's socket folder is in the prefix's own tmp/ (see WinePrefix.cpp).
  TMPDIR=$prefix/tmp WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  TMPDIR=$prefix/tmp WINEPREFIX=$prefix /usr/lib/wine/wineserver -w 2>/dev/null || true
  rm -rf "$prefix" "$prefix.lock"
fi
