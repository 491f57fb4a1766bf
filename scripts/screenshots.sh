#!/usr/bin/env bash
# Renders the windows and copies the pictures to docs/ for the README:
# the Qt host's offscreen (its tests draw them), and the native Windows window
# under Wine on Xvfb (its tests take the screen's pixels with BitBlt and write
# them as PNG). "linux" or "windows" makes only those; WIN_BUILD_DIR names the
# Windows build folder (build-win).
set -euo pipefail
cd "$(dirname "$0")/.."
part=${1:-all}
bash scripts/install-deps.sh
mkdir -p docs

if [ "$part" = all ] || [ "$part" = linux ]; then
  bash scripts/build.sh build
  QT_QPA_PLATFORM=offscreen build/tests/ltsm_qt_tests --gtest_filter='*Pictures*' > /dev/null
  cp build/screenshots/main-window-idle.png build/screenshots/main-window-armed.png build/screenshots/about-window.png docs/
  echo "docs/main-window-idle.png docs/main-window-armed.png docs/about-window.png"
fi

if [ "$part" = all ] || [ "$part" = windows ]; then
  win=${WIN_BUILD_DIR:-build-win}
  bash scripts/build-windows.sh "$win"
  # A prefix of its own, where Wine draws the windows' frames itself: Xvfb
  # has no window manager to draw them.
  export WINEPREFIX=$PWD/$win/screenshot-wineprefix
  rm -rf "$WINEPREFIX"
  scripts/wine-run.sh reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f > /dev/null
  # The new prefix written out before the windows open in it.
  /usr/lib/wine/wineserver -w
  xvfb-run -a -s "-screen 0 1280x1024x24" scripts/wine-run.sh "$win/tests/ltsm_win32ui_tests.exe" \
    --gtest_filter='*Pictures*' > /dev/null
  /usr/lib/wine/wineserver -k || true
  cp "$win/screenshots/main-window-windows.png" "$win/screenshots/about-window-windows.png" docs/
  echo "docs/main-window-windows.png docs/about-window-windows.png"
fi
