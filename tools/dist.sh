#!/usr/bin/env bash
# Puts every download in OUT_DIR (emptied first) and lists them in
# OUT_DIR/SHA256SUMS, for `sha256sum -c SHA256SUMS`, from the programs the
# presets built (make downloads builds them; make dist tests them first and
# checks what this makes):
#   memroll-VERSION-dos.zip      build-dos/MEMROLL.EXE and its texts
#   MEMROLL.ZIP                  the FreeDOS package of the same files
#   memroll-VERSION-windows-x86.zip, -x64.zip
#                                build-windows-x86 and build-windows memroll.exe
#   memroll_VERSION-REVISION_amd64.deb, _arm64.deb
#                                build-package's, and cpack's in build-arm64
# The version is the one CMake wrote in each build folder's VERSION. Every
# download is the same bytes whenever and wherever it is made from the same
# commit: every member is stamped with SOURCE_DATE_EPOCH (default: the last
# commit's time), in a fixed order, with fixed modes and no extra fields.
#   tools/dist.sh OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: dist.sh OUT_DIR}
# OUT_DIR is emptied: never the source, nor a folder of it.
target=$(realpath -m "$out")
if [[ $(pwd -P)/ = "${target%/}"/* ]] || [ -n "$(git ls-files -- "$target" 2>/dev/null | head -n 1)" ]; then
  echo "dist: $out holds the source; it would be emptied" >&2
  exit 2
fi
umask 022
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(tools/source-date-epoch.sh)}
version=$(cat build-package/VERSION)
for build in build-dos build-windows build-windows-x86 build-arm64; do
  [ "$(cat $build/VERSION)" = "$version" ] ||
    { echo "dist: $build is not a build of $version (make downloads builds them all)" >&2; exit 1; }
done
stage=$(mktemp -d "${TMPDIR:-/tmp}/memroll-dist.XXXXXX")
trap 'rm -rf "$stage"' EXIT
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")

# crlf FROM TO: a copy of FROM with CR LF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
# from_template TEMPLATE TO SED_SCRIPT: TEMPLATE filled in by SED_SCRIPT, CR LF.
from_template() { sed "$3" "$1" | crlf /dev/stdin "$2"; }
# zip_up ZIP DIR MEMBER... [-- ZIP_OPTION...]: the members of DIR, stamped, in
# that order; zip stores local time, and UTC makes it the same in every zone.
zip_up() {
  local zip=$1 dir=$2 members=() options=()
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do members+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; options=("$@"); }
  touch -d "@$SOURCE_DATE_EPOCH" "${members[@]/#/$dir/}"
  (cd "$dir" && TZ=UTC zip -X -9 "${options[@]}" -q "$zip" "${members[@]}")
}

# What the DOS and Windows downloads share: the manual as plain text with CR
# LF line ends (no page breaks, hyphenation or overstriking, and not
# justified, so that the messages it quotes keep their own spaces, the two in
# "can  not"), and the samples to try memroll on: SAMPLE.USR, made from
# examples/sample-users.txt by the package build's mkusers, and the title and
# caption files of examples/, already CR LF.
{ echo .na; cat man/memroll-dos-windows.1; } | groff -man -Tascii -rcR=1 -rHY=0 -P-cbou >"$stage/manual.plain"
crlf "$stage/manual.plain" "$stage/manual"
samples=(SAMPLE.USR THANKS.TTL THANKS.CAP)
mkdir "$stage/samples"
build-package/mkusers examples/sample-users.txt "$stage/samples/SAMPLE.USR" >/dev/null
cp examples/THANKS.TTL examples/THANKS.CAP "$stage/samples/"

# The DOS zip: FILE_ID.DIZ (the description BBS software shows for the
# file), MEMROLL.EXE, MEMEVENT.BAT (the board's event), README.TXT,
# MEMROLL.TXT (the manual), LICENSE.TXT and the samples, 8.3 names at the top
# of the zip, so that any DOS unzip puts them in the folder it runs in.
dos=$stage/dos
mkdir "$dos"
cp build-dos/MEMROLL.EXE "$dos/"
from_template packaging/dos/FILE_ID.DIZ "$dos/FILE_ID.DIZ" "s/@VERSION@/$version/g"
crlf examples/MEMEVENT.BAT "$dos/MEMEVENT.BAT"
crlf packaging/dos/README.TXT "$dos/README.TXT"
crlf LICENSE "$dos/LICENSE.TXT"
cp "$stage/manual" "$dos/MEMROLL.TXT"
cp "${samples[@]/#/$stage/samples/}" "$dos/"
members=(FILE_ID.DIZ MEMROLL.EXE MEMEVENT.BAT README.TXT MEMROLL.TXT LICENSE.TXT "${samples[@]}")
chmod 644 "${members[@]/#/$dos/}"
zip_up "$out/memroll-$version-dos.zip" "$dos" "${members[@]}"

# The FreeDOS package MEMROLL.ZIP, as FreeDOS's package tools (FDINST,
# FDIMPLES, FDNPKG) install it: APPINFO/MEMROLL.LSM, its description,
# BIN/MEMROLL.EXE, under DOC/MEMROLL/ the DOS zip's texts and samples, and
# under SOURCE/MEMROLL/ SOURCES.ZIP, the source it was built from: every file
# git tracks (outside git, every file but the build folders and dist/). The
# program and texts are the very ones of the DOS zip. 8.3 names, an entry for
# each folder, every file deflated.
freedos=$stage/freedos
mkdir -p "$freedos/APPINFO" "$freedos/BIN" "$freedos/DOC/MEMROLL" "$freedos/SOURCE/MEMROLL"
cp "$dos/MEMROLL.EXE" "$freedos/BIN/MEMROLL.EXE"
docs=(README.TXT MEMROLL.TXT LICENSE.TXT MEMEVENT.BAT "${samples[@]}")
cp "${docs[@]/#/$dos/}" "$freedos/DOC/MEMROLL/"
crlf /dev/stdin "$freedos/APPINFO/MEMROLL.LSM" <<LSM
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
# The source: its files as they are, in name order, each stamped and of mode
# 644 (755 for a program), in a zip of their own.
source=$stage/source
mkdir "$source"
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
(cd "$source" && TZ=UTC xargs -0 zip -X -9 -D -q "$freedos/SOURCE/MEMROLL/SOURCES.ZIP" <"$source.list")
folders=(APPINFO/ BIN/ DOC/ DOC/MEMROLL/ SOURCE/ SOURCE/MEMROLL/)
members=(APPINFO/ APPINFO/MEMROLL.LSM BIN/ BIN/MEMROLL.EXE DOC/ DOC/MEMROLL/ "${docs[@]/#/DOC/MEMROLL/}"
  SOURCE/ SOURCE/MEMROLL/ SOURCE/MEMROLL/SOURCES.ZIP)
chmod 755 "${folders[@]/#/$freedos/}"
for m in "${members[@]}"; do [ -d "$freedos/$m" ] || chmod 644 "$freedos/$m"; done
zip_up "$out/MEMROLL.ZIP" "$freedos" "${members[@]}" -- -Z deflate

# The Windows zips, one a build: FILE_ID.DIZ at the top, and in a folder of
# the zip's name memroll.exe (stripped), memevent.cmd (the Task Scheduler's
# nightly event), README.txt (which says which zip to take), LICENSE.txt,
# memroll.txt (the manual) and the samples.
for arch in x86 x64; do
  case $arch in
  x86) build=build-windows-x86 system="any Windows from Vista on, 32- or 64-bit" ;;
  x64) build=build-windows system="64-bit Windows only (take x86 if unsure)" ;;
  esac
  name=memroll-$version-windows-$arch
  top=$stage/$arch
  dir=$top/$name
  mkdir -p "$dir"
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
  "$strip" -o "$dir/memroll.exe" "$build/memroll.exe"
  from_template packaging/windows/FILE_ID.DIZ "$top/FILE_ID.DIZ" "s/@VERSION@/$version/g; s/@SYSTEM@/$system/g"
  from_template packaging/windows/README.txt "$dir/README.txt" "s/@BUILD@/$arch/g; s/@VERSION@/$version/g"
  crlf examples/memevent.cmd "$dir/memevent.cmd"
  crlf LICENSE "$dir/LICENSE.txt"
  cp "$stage/manual" "$dir/memroll.txt"
  cp "${samples[@]/#/$stage/samples/}" "$dir/"
  chmod 755 "$dir" "$dir/memroll.exe"
  chmod 644 "$top/FILE_ID.DIZ" "$dir"/*.txt "$dir/memevent.cmd" "${samples[@]/#/$dir/}"
  zip_up "$out/$name.zip" "$top" FILE_ID.DIZ "$name/" "$name/memroll.exe" "$name/memevent.cmd" "$name/README.txt" \
    "$name/LICENSE.txt" "$name/memroll.txt" "${samples[@]/#/$name/}"
done

# The Debian packages: build-package's (make package-deb), and the arm64 one
# made here in the cross build.
rm -f build-arm64/*.deb
cpack --preset arm64 >/dev/null
cp build-package/*.deb build-arm64/*.deb "$out/"

(cd "$out" && export LC_ALL=C && sha256sum -- * >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
echo "$out:"
cat "$out/SHA256SUMS"
