#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests, then runs the tests
# under Wine on a virtual X display (the windows and the hand-off need one).
# The tests share one Wine prefix, booted first, once, on that display: a
# prefix booted without one makes no windows. Its server is kept running
# for the whole run: left to itself it ends a few seconds after its last
# program, and a test program that connects just then is dropped ("wine
# client error: recvmsg: Connection reset by peer").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh build-win
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  bash scripts/wine-run.sh cmd /c exit
  export WINEPREFIX=$PWD/build-win/wineprefix
  /usr/lib/wine/wineserver -w  # the server left by the boot, not a persistent one, ends first
  /usr/lib/wine/wineserver -p
  trap "/usr/lib/wine/wineserver -k; /usr/lib/wine/wineserver -w" EXIT
  ctest --test-dir build-win --output-on-failure -j"$(nproc)"'
