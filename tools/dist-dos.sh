#!/usr/bin/env bash
# The DOS download: BUILD_DIR/memroll-VERSION-dos.zip, holding FILE_ID.DIZ
# (the description BBS software shows for the file), MEMROLL.EXE
# (cross-built with the machine's g++ in 16-bit mode), MEMEVENT.BAT (the
# board's event, from examples/), README.TXT, MEMROLL.TXT (the DOS and
# Windows manual as plain text), LICENSE.TXT, and the samples to try it on:
# SAMPLE.USR, a USERS file made from examples/sample-users.txt, and the title
# and caption files THANKS.TTL and THANKS.CAP. 8.3 names at the top of the
# zip, so that any DOS unzip puts them in the folder it runs in, the text
# files with CR LF line ends.
#   tools/dist-dos.sh [BUILD_DIR]      (default build-dist-dos)
# The zip is the same bytes whenever and wherever it is built from the same
# commit: every member is stamped with SOURCE_DATE_EPOCH (default: the last
# commit's time), in a fixed order, with fixed modes and no extra fields.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/dist-common.sh
build=${1:-build-dist-dos}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
name=memroll-$version-dos

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake \
  -DMEMROLL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target memroll

stage=$build/dist
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage"
cp "$build/MEMROLL.EXE" "$stage/MEMROLL.EXE"
sed "s/@VERSION@/$version/g" packaging/dos/FILE_ID.DIZ >"$stage/diz"
crlf "$stage/diz" "$stage/FILE_ID.DIZ"
rm "$stage/diz"
crlf examples/MEMEVENT.BAT "$stage/MEMEVENT.BAT"
crlf packaging/dos/README.TXT "$stage/README.TXT"
crlf LICENSE "$stage/LICENSE.TXT"
plain_manual "$stage/MEMROLL.TXT"
put_samples "$stage"

members=(FILE_ID.DIZ MEMROLL.EXE MEMEVENT.BAT README.TXT MEMROLL.TXT LICENSE.TXT "${samples[@]}")
chmod 644 "${members[@]/#/$stage/}"
touch -d "@$SOURCE_DATE_EPOCH" "${members[@]/#/$stage/}"
# zip stores local time: UTC makes it the same in every time zone.
(cd "$stage" && TZ=UTC zip -X -9 -q "../$name.zip" "${members[@]}")
echo "$build/$name.zip"
