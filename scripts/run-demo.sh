#!/usr/bin/env bash
# Installs the packages, builds, and opens the update window on a simulated
# Base as COM1, with a small demo firmware beside the program. Without a
# display it runs the same update from the command line instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build

bin=build/bin
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/ports"
# 16 KiB of demo firmware and its description file beside the program.
head -c 16384 /dev/urandom > "$bin/demo-firmware.bin"
printf 'DEMO-1.00\r\ndemo-firmware.bin\r\n' > "$bin/Orvendale_ATZB_Base.txt"

# The simulated Base on COM1 presses its own Reset button at the fourth poll,
# two seconds after Begin Update.
"$bin/orvendale-base-sim" --map-dir "$demo/ports" --com 1 --reset-after 4 \
  --save "$demo/received.bin" --log "$demo/base-sim.log" > "$demo/sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q '^ready' "$demo/sim.out" 2>/dev/null && break; sleep 0.1; done
export LTSM_SERIALCOMM=$PWD/$demo/ports

status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Press Begin Update; the simulated Base on COM1 answers two seconds later."
  "$bin/LTSM_Update" || status=$?
else
  echo "No display: updating the simulated Base with orvendale-update instead of the window."
  "$bin/orvendale-update" --port COM1 --wait-timeout 30 || status=$?
fi

# What the Base received is the firmware (padded with 0xFF to whole pages).
if [ -f "$demo/received.bin" ] && head -c 16384 "$demo/received.bin" | cmp -s - "$bin/demo-firmware.bin"; then
  echo "The simulated Base now holds the demo firmware (its log: $demo/base-sim.log)."
fi
exit $status
