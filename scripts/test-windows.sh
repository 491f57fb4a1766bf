#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests, then runs the tests
# under Wine on a virtual X display (the windows and the hand-off need one).
# The tests share one Wine prefix, booted first, once, on that display: a
# prefix booted without one makes no windows. One Wine program (a command
# prompt waiting on its input) runs for the whole run, so that the prefix's
# server never starts to wind down between two test programs: left to
# itself it ends a few seconds after its last program, and a program that
# connects just then is dropped ("wine client error: recvmsg: Connection
# reset by peer").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh build-win
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -u
  bash scripts/wine-run.sh cmd /c exit
  export WINEPREFIX=$PWD/build-win/wineprefix WINEDEBUG=-all
  coproc KEEPER { exec /usr/lib/wine/wine64 cmd > /dev/null 2>&1; }
  status=0
  ctest --test-dir build-win --output-on-failure -j"$(nproc)" || status=$?
  # The end of its input ends the command prompt, then the server.
  eval "exec ${KEEPER[1]}>&-"
  wait "$KEEPER_PID" || true
  /usr/lib/wine/wineserver -w
  exit $status'
