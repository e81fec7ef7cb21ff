#!/usr/bin/env bash
# The Windows downloads, one zip a build: OUT_DIR/memroll-VERSION-windows-x86.zip
# (for every Windows) and OUT_DIR/memroll-VERSION-windows-x64.zip (64-bit
# Windows only), each holding FILE_ID.DIZ, the description BBS software shows
# for the file, and in a folder of the zip's name memroll.exe (the one
# tools/cross-windows.sh built in build-windows-x86 or build-windows, stripped),
# memevent.cmd (the Task Scheduler's nightly event, from examples/), README.txt
# (which says which zip to take), LICENSE.txt, memroll.txt (the DOS and
# Windows manual as plain text), and the samples to try it on: SAMPLE.USR, a
# USERS file made from examples/sample-users.txt, and the title and caption
# files THANKS.TTL and THANKS.CAP; the text files with CR LF line ends.
#   tools/dist-windows.sh OUT_DIR
# A zip is the same bytes whenever and wherever it is built from the same
# commit: every member is stamped with SOURCE_DATE_EPOCH (default: the last
# commit's time), in a fixed order, with fixed modes and no extra fields.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/dist-common.sh
out=${1:?usage: dist-windows.sh OUT_DIR}

stage=$out/stage-windows
rm -rf "$stage"
mkdir -p "$stage"
plain_manual "$stage/manual"
mkdir "$stage/samples"
put_samples "$stage/samples"

for arch in x86 x64; do
  case $arch in
  x86) build=build-windows-x86 system="any Windows from Vista on, 32- or 64-bit" ;;
  x64) build=build-windows system="64-bit Windows only (take x86 if unsure)" ;;
  esac
  name=memroll-$version-windows-$arch
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")

  rm -f "$out/$name.zip"
  mkdir -p "$stage/$arch/$name"
  "$strip" -o "$stage/$arch/$name/memroll.exe" "$build/memroll.exe"
  sed "s/@VERSION@/$version/g; s/@SYSTEM@/$system/g" packaging/windows/FILE_ID.DIZ >"$stage/diz"
  crlf "$stage/diz" "$stage/$arch/FILE_ID.DIZ"
  sed "s/@BUILD@/$arch/g; s/@VERSION@/$version/g" packaging/windows/README.txt >"$stage/readme"
  crlf "$stage/readme" "$stage/$arch/$name/README.txt"
  crlf examples/memevent.cmd "$stage/$arch/$name/memevent.cmd"
  crlf LICENSE "$stage/$arch/$name/LICENSE.txt"
  cp "$stage/manual" "$stage/$arch/$name/memroll.txt"
  cp "${samples[@]/#/$stage/samples/}" "$stage/$arch/$name/"

  members=(FILE_ID.DIZ "$name/" "$name/memroll.exe" "$name/memevent.cmd" "$name/README.txt" "$name/LICENSE.txt"
    "$name/memroll.txt" "${samples[@]/#/$name/}")
  chmod 755 "$stage/$arch/$name" "$stage/$arch/$name/memroll.exe"
  chmod 644 "$stage/$arch/FILE_ID.DIZ" "$stage/$arch/$name"/*.txt "$stage/$arch/$name/memevent.cmd" \
    "${samples[@]/#/$stage/$arch/$name/}"
  touch -d "@$SOURCE_DATE_EPOCH" "${members[@]/#/$stage/$arch/}"
  # zip stores local time: UTC makes it the same in every time zone.
  (cd "$stage/$arch" && TZ=UTC zip -X -9 -q "$(realpath ../..)/$name.zip" "${members[@]}")
  echo "$out/$name.zip"
done
rm -rf "$stage"
