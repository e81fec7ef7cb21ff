#!/usr/bin/env bash
# The FreeDOS package: OUT_DIR/MEMROLL.ZIP, as FreeDOS's package tools
# (FDINST, FDIMPLES, FDNPKG) install it: APPINFO/MEMROLL.LSM, the package's
# description, BIN/MEMROLL.EXE, under DOC/MEMROLL/ the DOS zip's texts and
# samples (the README, the manual as plain text, the licence, MEMEVENT.BAT,
# SAMPLE.USR, THANKS.TTL and THANKS.CAP), and under SOURCE/MEMROLL/ the
# source it was built from, SOURCES.ZIP: every file git tracks (outside git,
# every file but the build folders and dist/). It takes MEMROLL.EXE and the
# DOS zip's files from what tools/dist-dos.sh BUILD_DIR staged, so that the
# program is the very one of the DOS zip. 8.3 names, an entry for each
# folder, every file deflated; stamped and ordered as the other downloads.
#   tools/dist-freedos.sh BUILD_DIR OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/dist-common.sh
build=${1:?usage: dist-freedos.sh BUILD_DIR OUT_DIR}
out=$(realpath "${2:?}")
from=$build/dist

stage=$build/freedos
rm -rf "$stage" "$out/MEMROLL.ZIP"
mkdir -p "$stage/APPINFO" "$stage/BIN" "$stage/DOC/MEMROLL" "$stage/SOURCE/MEMROLL"
cp "$from/MEMROLL.EXE" "$stage/BIN/MEMROLL.EXE"
docs=(README.TXT MEMROLL.TXT LICENSE.TXT MEMEVENT.BAT "${samples[@]}")
cp "${docs[@]/#/$from/}" "$stage/DOC/MEMROLL/"
cat >"$stage/lsm" <<LSM
Begin3
Title:          memroll
Version:        $version
Entered-date:   $(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
Description:    A PCBoard bulletin thanking the users of one security level
Keywords:       bbs, pcboard, bulletin, sysop, users
Author:         memroll developers <memroll@example.org>
Maintained-by:  memroll developers <memroll@example.org>
Primary-site:   none yet: made from the memroll source with make dist
Platforms:      DOS (3.1 or later, on a 386 or later)
Copying-policy: MIT
End
LSM
crlf "$stage/lsm" "$stage/APPINFO/MEMROLL.LSM"
rm "$stage/lsm"

# The source: its files as they are, in name order, each stamped and of mode
# 644 (755 for a program), in a zip of their own.
source=$build/freedos-source
rm -rf "$source"
mkdir -p "$source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z >"$source.list"
else
  find . -path ./.git -prune -o -path './build*' -prune -o -path ./dist -prune -o -name node_modules -prune -o \
    -type f -printf '%P\0' >"$source.list"
fi
LC_ALL=C sort -z -o "$source.list" "$source.list"
xargs -0 cp --parents -t "$source" <"$source.list"
find "$source" -type f -perm /111 -exec chmod 755 {} +
find "$source" -type f ! -perm /111 -exec chmod 644 {} +
find "$source" -type f -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
sources=$(realpath "$stage/SOURCE/MEMROLL")/SOURCES.ZIP
(cd "$source" && TZ=UTC xargs -0 zip -X -9 -D -q "$sources" <"../$(basename "$source").list")
rm -rf "$source" "$source.list"

folders=(APPINFO/ BIN/ DOC/ DOC/MEMROLL/ SOURCE/ SOURCE/MEMROLL/)
members=(APPINFO/ APPINFO/MEMROLL.LSM BIN/ BIN/MEMROLL.EXE DOC/ DOC/MEMROLL/ "${docs[@]/#/DOC/MEMROLL/}"
  SOURCE/ SOURCE/MEMROLL/ SOURCE/MEMROLL/SOURCES.ZIP)
chmod 755 "${folders[@]/#/$stage/}"
for m in "${members[@]}"; do [ -d "$stage/$m" ] || chmod 644 "$stage/$m"; done
touch -d "@$SOURCE_DATE_EPOCH" "${members[@]/#/$stage/}"
# zip stores local time: UTC makes it the same in every time zone.
(cd "$stage" && TZ=UTC zip -X -9 -Z deflate -q "$out/MEMROLL.ZIP" "${members[@]}")
echo "$out/MEMROLL.ZIP"
