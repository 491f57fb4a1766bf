#!/usr/bin/env bash
# Builds the Debian package from the build directory given, installs it on this
# machine, checks what it put where, and removes it again. It changes the
# machine's own /usr, so it runs only as root and never over an
# orvendale-update that is already installed.
set -euo pipefail
build_dir=$1
source_dir=$(realpath "$(dirname "$0")/../..")
name=orvendale-update
skip=77

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: installing a package needs root"
  exit $skip
fi
if ! command -v dpkg >/dev/null || ! command -v dpkg-deb >/dev/null; then
  echo "SKIP: dpkg is not on this machine"
  exit $skip
fi
# Removed with its configuration kept, or never installed: ours to install.
state=$(dpkg-query -W -f='${db:Status-Status}' $name 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != not-installed ] && [ "$state" != config-files ]; then
  echo "SKIP: $name is already on this machine ($state); it is left alone"
  exit $skip
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

deb=$(bash "$source_dir/scripts/package.sh" "$build_dir")
echo "package: $deb"
[ -f "$deb" ] || fail "package.sh printed no package file"

# The control fields, the dependencies among them computed from the binaries.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Package)" = $name ] || fail "package name is not $name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not the project's $version"
[ "$(basename "$deb")" = "${name}_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "file name $(basename "$deb") is not ${name}_${version}_<architecture>.deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names alone, one a line, without their versions.
depends_names=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libqt6widgets6 libqt6svg6; do
  grep -qxF "$library" <<<"$depends_names" || fail "Depends does not name $library"
done

work=$(mktemp -d)
installed=0
clean_up() {
  if [ $installed = 1 ]; then
    dpkg --purge $name >/dev/null || echo "could not remove $name" >&2
  fi
  rm -rf "$work"
}
trap clean_up EXIT

installed=1
if ! dpkg -i "$deb" >"$work/install.log" 2>&1; then
  if grep -q "dependency problems" "$work/install.log"; then
    apt-get install -y -q "$deb" >>"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get could not install $deb"; }
  else
    cat "$work/install.log" >&2
    fail "dpkg -i $deb failed"
  fi
fi

files=(
  /usr/bin/LTSM_Update
  /usr/bin/orvendale-update
  /usr/bin/orvendale-base-sim
  /usr/share/applications/ltsm-update.desktop
  /usr/share/icons/hicolor/scalable/apps/ltsm-update.svg
  /usr/share/man/man1/orvendale-update.1.gz
  /usr/share/man/man1/orvendale-base-sim.1.gz
)
listed=$(dpkg -L $name)
for file in "${files[@]}"; do
  grep -qx "$file" <<<"$listed" || fail "dpkg -L does not list $file"
  [ -f "$file" ] || fail "$file is listed but not installed"
done

# Every library the programs need is on the machine once the package is.
for program in LTSM_Update orvendale-update orvendale-base-sim; do
  ! ldd /usr/bin/$program | grep "not found" || fail "/usr/bin/$program misses a library"
done

/usr/bin/orvendale-update --help >"$work/help.txt" || fail "orvendale-update --help exited with $?"
grep -q "^Usage: orvendale-update" "$work/help.txt" || fail "orvendale-update --help printed no usage"
/usr/bin/orvendale-base-sim --help >"$work/help.txt" || fail "orvendale-base-sim --help exited with $?"
grep -q "^Usage: orvendale-base-sim" "$work/help.txt" || fail "orvendale-base-sim --help printed no usage"

for page in orvendale-update orvendale-base-sim; do
  found=$(man -w $page) || fail "man -w $page found no page"
  [ "$found" = /usr/share/man/man1/$page.1.gz ] || fail "man -w $page gave $found"
  gzip -cd "$found" | cmp -s - "$source_dir/docs/man/$page.1" || fail "$found is not docs/man/$page.1"
  # gzip -9n: no name stored (flags 0), no time (0), best compression (2),
  # so the same page always gives the same bytes.
  header=$(od -An -tu1 -j3 -N6 "$found" | tr -s ' ')
  [ "$header" = " 0 0 0 0 0 2" ] || fail "$found is not compressed with gzip -9n (header bytes 3 to 8:$header)"
  warnings=$(man --warnings -l "$found" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns on $page: $warnings"
done

dpkg --purge $name >/dev/null || fail "dpkg --purge $name failed"
installed=0
state=$(dpkg-query -W -f='${db:Status-Status}' $name 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "$name is still known to dpkg as $state"
for file in "${files[@]}"; do
  [ ! -e "$file" ] || fail "$file is still there after removal"
done
! man -w orvendale-update 2>/dev/null || fail "man -w still finds orvendale-update after removal"
echo "installed, checked and removed $(basename "$deb")"
