#!/usr/bin/env bash
# Installs the packages, builds the Linux and the Windows programs, and runs
# every test: the Linux suites (the Windows programs under Wine against the
# simulated Base among them), then the Windows suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
bash scripts/build-windows.sh build-win
# Settings written by the programs under test stay out of the user's own.
export XDG_CONFIG_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE wine
# Those that run the Windows programs under Wine, on a virtual display for the
# windows some of them make.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -L wine
bash scripts/test-windows.sh
