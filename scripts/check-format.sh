#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format
# says; prints what differs and fails when one is not. With --fix, formats
# them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format-14 -i "${files[@]}"
else
  clang-format-14 --dry-run --Werror "${files[@]}"
fi
