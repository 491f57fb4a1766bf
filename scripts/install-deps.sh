#!/usr/bin/env bash
# Installs what the project needs from Debian's packages (Debian 12, as root).
set -euo pipefail

packages=(cmake g++ make libgtest-dev qt6-base-dev libqt6svg6 libx11-dev libxtst-dev xvfb openbox fonts-dejavu-core fonts-dejavu-extra clang-14 libclang-rt-14-dev clang-format-14 g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 googletest dpkg-dev man-db file)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
