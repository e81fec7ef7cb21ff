#!/usr/bin/env bash
# Checks the FreeDOS package MEMROLL.ZIP: exactly APPINFO/MEMROLL.LSM,
# BIN/MEMROLL.EXE, under DOC/MEMROLL/ the DOS zip's README.TXT, MEMROLL.TXT,
# LICENSE.TXT, MEMEVENT.BAT (which the README lists) and samples, and
# SOURCE/MEMROLL/SOURCES.ZIP, with an entry for each folder; 8.3 names, each
# file deflated; every text file within 79 columns; the LSM with CR LF line
# ends, Begin3 first, End last, and between them each field FreeDOS's package
# tools read, non-empty, with the version of the DOS zip; its MEMROLL.EXE and
# text files the very bytes of the DOS zip's; and SOURCES.ZIP the source
# MEMROLL.EXE is built from: built for DOS as it holds it, it makes the same
# MEMROLL.EXE byte for byte.
#   tests/dist/freedos.sh MEMROLL.ZIP DOS_ZIP
set -uo pipefail
zip=${1:?usage: freedos.sh MEMROLL.ZIP DOS_ZIP}
doszip=${2:?}
here=$(dirname "$0")
version=$(basename "$doszip" -dos.zip)
version=${version#memroll-}
failed=0
fail() { echo "FAIL (freedos package): $*" >&2; failed=1; }
ok() { echo "ok (freedos package): $*"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-freedos.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

docs=(README.TXT MEMROLL.TXT LICENSE.TXT MEMEVENT.BAT SAMPLE.USR THANKS.TTL THANKS.CAP)
expected=$(printf '%s\n' APPINFO/ APPINFO/MEMROLL.LSM BIN/ BIN/MEMROLL.EXE DOC/ DOC/MEMROLL/ \
  "${docs[@]/#/DOC/MEMROLL/}" SOURCE/ SOURCE/MEMROLL/ SOURCE/MEMROLL/SOURCES.ZIP)
actual=$(unzip -Z1 "$zip") || { echo "FAIL (freedos package): $zip is not a zip" >&2; exit 1; }
if [ "$actual" = "$expected" ]; then ok "members, each folder with its entry"; else
  fail "members differ, expected (<) against the zip (>):"; diff <(echo "$expected") <(echo "$actual") >&2
fi
while IFS= read -r member; do
  IFS=/ read -ra parts <<<"${member%/}"
  for part in "${parts[@]}"; do
    [[ $part =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] || fail "$member: $part is not an 8.3 name"
  done
done <<<"$actual"
# unzip -Zv: one "compression method:" line a member, files first.
methods=$(unzip -Zv "$zip" | sed -n 's/^ *compression method: *//p' | paste -d' ' <(echo "$actual") - |
  sed 's|^[^ ]*/ |folder |; t; s|^[^ ]* |file |' | sort | uniq -c | sed 's/^ *//' | tr '\n' ',')
[ "$methods" = "10 file deflated,6 folder none (stored)," ] && ok "every file deflated" ||
  fail "compression methods: $methods"

unzip -q "$zip" -d "$work/pkg" && unzip -q "$doszip" -d "$work/dos" ||
  { echo "FAIL (freedos package): unzip failed" >&2; exit 1; }
for f in BIN/MEMROLL.EXE "${docs[@]/#/DOC/MEMROLL/}"; do
  cmp -s "$work/pkg/$f" "$work/dos/${f##*/}" || fail "$f is not the DOS zip's ${f##*/}"
done
[ $failed = 0 ] && ok "MEMROLL.EXE, the texts and the samples are the DOS zip's"
texts=(APPINFO/MEMROLL.LSM DOC/MEMROLL/README.TXT DOC/MEMROLL/MEMROLL.TXT DOC/MEMROLL/LICENSE.TXT
  DOC/MEMROLL/MEMEVENT.BAT DOC/MEMROLL/THANKS.TTL DOC/MEMROLL/THANKS.CAP)
"$here/columns.sh" "${texts[@]/#/$work/pkg/}" && ok "every text file fits in 79 columns" ||
  fail "a text file has lines wider than 79 columns"
# Every file the README lists, but the zip's own FILE_ID.DIZ.
listed=$(tr -d '\r' <"$work/pkg/DOC/MEMROLL/README.TXT" | sed -n 's/^  \([A-Z0-9_]*\.[A-Z]*\)  .*/\1/p' |
  grep -vx FILE_ID.DIZ | sort)
missing=$(comm -23 <(echo "$listed") <(ls "$work/pkg/DOC/MEMROLL" "$work/pkg/BIN" | sort))
[ -z "$missing" ] && ok "every file the README lists is in the package" ||
  fail "the README lists files the package lacks: $(tr '\n' ' ' <<<"$missing")"

lsm=$work/pkg/APPINFO/MEMROLL.LSM
lines=$(tr -cd '\n' <"$lsm" | wc -c)
[ "$lines" -gt 0 ] && [ "$lines" = "$(grep -c $'\r$' "$lsm")" ] && [ "$lines" = "$(tr -cd '\r' <"$lsm" | wc -c)" ] ||
  fail "MEMROLL.LSM: not every line ended by CR LF"
text=$(tr -d '\r' <"$lsm")
[ "$(head -n 1 <<<"$text")" = Begin3 ] && [ "$(tail -n 1 <<<"$text")" = End ] ||
  fail "MEMROLL.LSM does not run from Begin3 to End"
for field in Title Version Entered-date Description Keywords Author Maintained-by Primary-site Platforms Copying-policy; do
  value=$(sed -n "s/^$field: *//p" <<<"$text")
  [ -n "$value" ] || fail "MEMROLL.LSM: no $field"
done
[ "$(sed -n 's/^Version: *//p' <<<"$text")" = "$version" ] || fail "MEMROLL.LSM: Version is not $version"
[ "$(sed -n 's/^Title: *//p' <<<"$text")" = memroll ] || fail "MEMROLL.LSM: Title is not memroll"
[[ $(sed -n 's/^Entered-date: *//p' <<<"$text") =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] ||
  fail "MEMROLL.LSM: Entered-date is not YYYY-MM-DD"
[ $failed = 0 ] && ok "MEMROLL.LSM: Begin3, every field, End, version $version, CR LF"

# The source: MEMROLL.EXE built from it through its own preset dos, as make
# cross-dos builds it.
mkdir "$work/source"
if ! unzip -q "$work/pkg/SOURCE/MEMROLL/SOURCES.ZIP" -d "$work/source"; then
  fail "SOURCES.ZIP is not a zip"
elif ! (cd "$work/source" && cmake --preset dos && cmake --build --preset dos -j "${JOBS:-2}" --target memroll) \
  >"$work/build.log" 2>&1; then
  fail "SOURCES.ZIP does not build MEMROLL.EXE:"; tail -n 20 "$work/build.log" >&2
elif cmp -s "$work/source/build-dos/MEMROLL.EXE" "$work/pkg/BIN/MEMROLL.EXE"; then
  ok "SOURCES.ZIP ($(unzip -Z1 "$work/pkg/SOURCE/MEMROLL/SOURCES.ZIP" | wc -l) files) builds the package's MEMROLL.EXE byte for byte"
else
  fail "MEMROLL.EXE built from SOURCES.ZIP differs from the package's"
fi
exit $failed
