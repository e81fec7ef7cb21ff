#!/usr/bin/env bash
# The Windows downloads, one zip a build: BUILD_DIR/memroll-VERSION-windows-x86.zip
# (for every Windows) and BUILD_DIR/memroll-VERSION-windows-x64.zip (64-bit
# Windows only), each holding in a folder of the same name memroll.exe
# (cross-built with Debian's mingw-w64, statically linked, stripped),
# README.txt (which says which zip to take), LICENSE.txt and memroll.txt (the
# manual as plain text), the text files with CR LF line ends.
#   tools/dist-windows.sh [BUILD_DIR]      (default build-dist-windows)
# A zip is the same bytes whenever and wherever it is built from the same
# commit: every member is stamped with SOURCE_DATE_EPOCH (default: the last
# commit's time), in a fixed order, with fixed modes and no extra fields.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/dist-common.sh
build=${1:-build-dist-windows}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

stage=$build/dist
rm -rf "$stage"
mkdir -p "$stage"
plain_manual "$stage/manual"

for arch in x86 x64; do
  name=memroll-$version-windows-$arch
  cmake -S . -B "$build/$arch" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-$arch.cmake \
    -DMEMROLL_TESTS=OFF >/dev/null
  cmake --build "$build/$arch" -j "$jobs" --target memroll
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/$arch/CMakeCache.txt")

  rm -f "$build/$name.zip"
  mkdir -p "$stage/$name"
  "$strip" -o "$stage/$name/memroll.exe" "$build/$arch/memroll.exe"
  sed "s/@BUILD@/$arch/g; s/@VERSION@/$version/g" packaging/windows/README.txt >"$stage/readme"
  crlf "$stage/readme" "$stage/$name/README.txt"
  crlf LICENSE "$stage/$name/LICENSE.txt"
  cp "$stage/manual" "$stage/$name/memroll.txt"

  members=(memroll.exe README.txt LICENSE.txt memroll.txt)
  chmod 755 "$stage/$name" "$stage/$name/memroll.exe"
  chmod 644 "$stage/$name"/*.txt
  touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name" "${members[@]/#/$stage/$name/}"
  # zip stores local time: UTC makes it the same in every time zone.
  (cd "$stage" && TZ=UTC zip -X -9 -q "../$name.zip" "$name/" "${members[@]/#/$name/}")
  echo "$build/$name.zip"
done
