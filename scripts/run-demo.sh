#!/usr/bin/env bash
# Installs the packages, builds, and updates a simulated Base on COM1 with a
# small demo firmware, as a technician would update a real one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/ports"
# 16 KiB of demo firmware and its description file beside it.
head -c 16384 /dev/urandom > "$demo/demo-firmware.bin"
printf 'DEMO-1.00\r\ndemo-firmware.bin\r\n' > "$demo/Orvendale_ATZB_Base.txt"

# The simulated Base on COM1: its Reset is "pressed" after the fourth poll.
build/bin/orvendale-base-sim --map-dir "$demo/ports" --com 1 --reset-after 4 \
  --save "$demo/received.bin" --log "$demo/base-sim.log" > "$demo/sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q '^ready' "$demo/sim.out" 2>/dev/null && break; sleep 0.1; done

status=0
LTSM_SERIALCOMM=$demo/ports build/bin/orvendale-update --dir "$demo" --port COM1 --wait-timeout 30 || status=$?

# What the Base received is the firmware (padded with 0xFF to whole pages).
if [ -f "$demo/received.bin" ] && head -c 16384 "$demo/received.bin" | cmp -s - "$demo/demo-firmware.bin"; then
  echo "The simulated Base now holds the demo firmware (its log: $demo/base-sim.log)."
fi
exit $status
