#!/usr/bin/env bash
# Builds the Debian package orvendale-update_<version>_<arch>.deb with CPack in
# the Linux build directory given (default build/), after bringing the build
# up to date (its output on stderr), and prints the package's path on stdout
# (in BUILD_DIR/packages/).
set -euo pipefail
# A directory given is taken from where the script was called.
dir=$(realpath -m "${1:-$(dirname "$0")/../build}")
cd "$(dirname "$0")/.."
if [ -f "$dir/CMakeCache.txt" ]; then
  cmake --build "$dir" -j"$(nproc)" >&2
else
  bash scripts/build.sh "$dir" >&2
fi
log="$dir/packages/cpack.log"
mkdir -p "$dir/packages"
if ! (cd "$dir" && cpack -G DEB) >"$log" 2>&1; then
  cat "$log" >&2
  echo "package.sh: cpack failed (log: $log)" >&2
  exit 1
fi
# CPack names the file it wrote: "CPack: - package: PATH generated."
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log" | tail -n 1)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  cat "$log" >&2
  echo "package.sh: cpack named no .deb (log: $log)" >&2
  exit 1
fi
echo "$deb"
