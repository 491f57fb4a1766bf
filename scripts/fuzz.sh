#!/usr/bin/env bash
# Installs the packages, builds the fuzz targets with clang into build-fuzz/
# and runs each on a scratch copy of its seed corpus (fuzz/corpus/ stays as
# it is). Any finding fails the script; its input is kept in
# build-fuzz/findings/ and the run's log in build-fuzz/logs/.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]    each target for SECONDS (default 60)
#   bash scripts/fuzz.sh --runs N [TARGET...]     each target for N executions
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

limit=(-max_total_time=60)
if [ "${1:-}" = --runs ]; then
  limit=(-runs="$2")
  shift 2
elif [ -n "${1:-}" ] && [ "${1#fuzz_}" = "$1" ]; then
  limit=(-max_total_time="$1")
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_description_file fuzz_update_options fuzz_port_switch fuzz_command_line_update)

bash scripts/build.sh build-fuzz -DLTSM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
mkdir -p build-fuzz/findings build-fuzz/logs

failed=()
for target in "${targets[@]}"; do
  work=build-fuzz/work/$target
  rm -rf "$work"
  mkdir -p "$work"
  cp fuzz/corpus/"$target"/* "$work"/
  options=()
  # A whole update needs about a hundred bytes of tape; longer inputs only
  # slow the runs down.
  [ "$target" = fuzz_command_line_update ] && options=(-max_len=512)
  log=build-fuzz/logs/$target.log
  status=0
  # One input running 10 s is a hang: the targets run in virtual time.
  build-fuzz/fuzz/"$target" "${limit[@]}" -timeout=10 -print_final_stats=1 ${options[@]+"${options[@]}"} \
    -artifact_prefix=build-fuzz/findings/"$target"- "$work" > "$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if [ $status -eq 0 ]; then
    echo "$target: ${runs:-?} runs, ${rate:-?} per second, no finding"
  else
    echo "$target: FINDING after ${runs:-?} runs (exit $status); log $log:"
    grep -E -A1 'INVARIANT BROKEN' "$log" || true
    grep -E 'runtime error|^SUMMARY|Test unit written' "$log" || true
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "Findings in: ${failed[*]}"; exit 1; }
