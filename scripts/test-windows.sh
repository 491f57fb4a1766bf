#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests, then runs the tests
# under Wine on a virtual X display (the windows and the hand-off need one).
# The tests share one Wine prefix, booted first, once, on that display: a
# prefix booted without one makes no windows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh build-win
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  bash scripts/wine-run.sh cmd /c exit
  ctest --test-dir build-win --output-on-failure -j"$(nproc)"'
