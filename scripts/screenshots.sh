#!/usr/bin/env bash
# Renders the windows offscreen (the Qt host's tests draw them) and copies the
# pictures to docs/ for the README.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
QT_QPA_PLATFORM=offscreen build/tests/ltsm_qt_tests --gtest_filter='*Pictures*' > /dev/null
mkdir -p docs
cp build/screenshots/main-window-idle.png build/screenshots/main-window-armed.png build/screenshots/about-window.png docs/
echo "docs/main-window-idle.png docs/main-window-armed.png docs/about-window.png"
