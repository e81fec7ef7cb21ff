#!/usr/bin/env bash
# The Windows download: BUILD_DIR/memroll-VERSION-windows-x64.zip, holding in
# a folder of the same name memroll.exe (cross-built with Debian's mingw-w64,
# statically linked, stripped), README.txt, LICENSE.txt and memroll.txt (the
# manual as plain text), the text files with CR LF line ends.
#   tools/dist-windows.sh [BUILD_DIR]      (default build-dist-windows)
# The zip is the same bytes whenever and wherever it is built from the same
# commit: every member is stamped with SOURCE_DATE_EPOCH (default: the last
# commit's time), in a fixed order, with fixed modes and no extra fields.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
build=${1:-build-dist-windows}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(tools/source-date-epoch.sh)}
version=$(sed -n 's/^project(memroll VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "dist-windows: no version in CMakeLists.txt" >&2; exit 1; }
name=memroll-$version-windows-x64

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x64.cmake \
  -DMEMROLL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target memroll

stage=$build/dist
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage/$name"
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
x86_64-w64-mingw32-strip -o "$stage/$name/memroll.exe" "$build/memroll.exe"
crlf packaging/windows/README.txt "$stage/$name/README.txt"
crlf LICENSE "$stage/$name/LICENSE.txt"
# The manual without page breaks, hyphenation or overstriking.
groff -man -Tascii -rcR=1 -rHY=0 -P-cbou man/memroll.1 >"$stage/manual"
crlf "$stage/manual" "$stage/$name/memroll.txt"

members=(memroll.exe README.txt LICENSE.txt memroll.txt)
chmod 755 "$stage/$name" "$stage/$name/memroll.exe"
chmod 644 "$stage/$name"/*.txt
touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name" "${members[@]/#/$stage/$name/}"
# zip stores local time: UTC makes it the same in every time zone.
(cd "$stage" && TZ=UTC zip -X -9 -q "../$name.zip" "$name/" "${members[@]/#/$name/}")
echo "$build/$name.zip"
