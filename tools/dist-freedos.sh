#!/usr/bin/env bash
# The FreeDOS package: OUT_DIR/MEMROLL.ZIP, as FreeDOS's package tools
# (FDINST, FDIMPLES, FDNPKG) install it: APPINFO/MEMROLL.LSM, the package's
# description, BIN/MEMROLL.EXE, and under DOC/MEMROLL/ the DOS README, the
# manual as plain text and the licence. It takes MEMROLL.EXE and the text
# files from what tools/dist-dos.sh BUILD_DIR staged, so that the program is
# the very one of the DOS zip. 8.3 names, every member deflated, no folder
# entries; stamped and ordered as the other downloads.
#   tools/dist-freedos.sh BUILD_DIR OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/dist-common.sh
build=${1:?usage: dist-freedos.sh BUILD_DIR OUT_DIR}
out=$(realpath "${2:?}")
from=$build/dist

stage=$build/freedos
rm -rf "$stage" "$out/MEMROLL.ZIP"
mkdir -p "$stage/APPINFO" "$stage/BIN" "$stage/DOC/MEMROLL"
cp "$from/MEMROLL.EXE" "$stage/BIN/MEMROLL.EXE"
cp "$from/README.TXT" "$from/MEMROLL.TXT" "$from/LICENSE.TXT" "$stage/DOC/MEMROLL/"
cat >"$stage/lsm" <<LSM
Begin3
Title:          memroll
Version:        $version
Entered-date:   $(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
Description:    Writes a PCBoard bulletin thanking the users of one security level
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

members=(APPINFO/MEMROLL.LSM BIN/MEMROLL.EXE DOC/MEMROLL/README.TXT DOC/MEMROLL/MEMROLL.TXT DOC/MEMROLL/LICENSE.TXT)
chmod 644 "${members[@]/#/$stage/}"
touch -d "@$SOURCE_DATE_EPOCH" "${members[@]/#/$stage/}"
# zip stores local time: UTC makes it the same in every time zone.
(cd "$stage" && TZ=UTC zip -X -9 -D -Z deflate -q "$out/MEMROLL.ZIP" "${members[@]}")
echo "$out/MEMROLL.ZIP"
