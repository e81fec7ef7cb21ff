#!/usr/bin/env bash
# Checks every download tools/dist.sh put in OUT_DIR: SHA256SUMS lists
# exactly the other files there, the ones below, and sha256sum -c verifies
# them; then each download by its own check, the Windows zips under wine in
# the prefixes of make cross-windows, the arm64 package under qemu, the amd64
# one also under systemd, in a Debian root kept in build-package/debootstrap.
# MEMROLL and MKUSERS are the native build's, which the downloads' programs
# must match; the version is the one CMake wrote in build-package/VERSION. Runs every check, then fails if one failed.
#   tests/dist/check.sh OUT_DIR MEMROLL MKUSERS
set -uo pipefail
cd "$(dirname "$0")/../.."
out=${1:?usage: check.sh OUT_DIR MEMROLL MKUSERS}
native=${2:?}
mkusers=${3:?}
failed=()
check() {  # check NAME COMMAND...: runs a check, noting its failure
  local name=$1
  shift
  echo "== $name"
  "$@" || failed+=("$name")
}

version=$(cat build-package/VERSION)
revision=$(sed -n '1s/^memroll ([0-9.]*-\([0-9]*\)) .*/\1/p' packaging/changelog)
expected="MEMROLL.ZIP
SHA256SUMS
memroll-$version-dos.zip
memroll-$version-windows-x64.zip
memroll-$version-windows-x86.zip
memroll_$version-${revision}_amd64.deb
memroll_$version-${revision}_arm64.deb"
sums() {
  local actual listed
  actual=$(cd "$out" && LC_ALL=C ls -A)
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$out/SHA256SUMS" | LC_ALL=C sort)
  [ "$actual" = "$expected" ] ||
    { echo "FAIL: $out holds, against what it should (<):" >&2; diff <(echo "$expected") <(echo "$actual") >&2; return 1; }
  [ "$listed" = "$(grep -vx SHA256SUMS <<<"$expected")" ] ||
    { echo "FAIL: SHA256SUMS lists, against every other file (<):" >&2; diff <(grep -vx SHA256SUMS <<<"$expected") <(echo "$listed") >&2; return 1; }
  (cd "$out" && sha256sum --strict -c SHA256SUMS)
}
check "SHA256SUMS" sums
check "the DOS zip" tests/dist/dos_zip.sh "$out/memroll-$version-dos.zip" build-dos/MEMROLL.EXE "$native" "$mkusers"
check "the FreeDOS package" tests/dist/freedos.sh "$out/MEMROLL.ZIP" "$out/memroll-$version-dos.zip"
check "the Windows x86 zip" tests/dist/windows_zip.sh "$out/memroll-$version-windows-x86.zip" "$native" "$mkusers" \
  build-windows-x86/wineprefix
check "the Windows x64 zip" tests/dist/windows_zip.sh "$out/memroll-$version-windows-x64.zip" "$native" "$mkusers" \
  build-windows/wineprefix
check "the amd64 package" tests/dist/deb.sh "$out/memroll_$version-${revision}_amd64.deb" "$version" "$native" "$mkusers"
check "the arm64 package" tests/dist/deb.sh "$out/memroll_$version-${revision}_arm64.deb" "$version" "$native" "$mkusers" \
  qemu-aarch64 -L /usr/aarch64-linux-gnu
check "the amd64 package under systemd" tests/dist/systemd.sh "$out/memroll_$version-${revision}_amd64.deb" "$native" \
  "$mkusers" build-package/debootstrap
check "lintian" tests/dist/lintian.sh "$out"/*.deb

if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAIL: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "every download in $out passed its checks"
