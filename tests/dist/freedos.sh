#!/usr/bin/env bash
# Checks the FreeDOS package MEMROLL.ZIP: exactly APPINFO/MEMROLL.LSM,
# BIN/MEMROLL.EXE and DOC/MEMROLL/ README.TXT, MEMROLL.TXT and LICENSE.TXT,
# 8.3 names each deflated; the LSM with CR LF line ends, Begin3 first, End
# last, and between them each field FreeDOS's package tools read, non-empty,
# with the version of the DOS zip; its MEMROLL.EXE and text files the very
# bytes of the DOS zip's.
#   tests/dist/freedos.sh MEMROLL.ZIP DOS_ZIP
set -uo pipefail
zip=${1:?usage: freedos.sh MEMROLL.ZIP DOS_ZIP}
doszip=${2:?}
version=$(basename "$doszip" -dos.zip)
version=${version#memroll-}
failed=0
fail() { echo "FAIL (freedos package): $*" >&2; failed=1; }
ok() { echo "ok (freedos package): $*"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-freedos.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

expected="APPINFO/MEMROLL.LSM
BIN/MEMROLL.EXE
DOC/MEMROLL/README.TXT
DOC/MEMROLL/MEMROLL.TXT
DOC/MEMROLL/LICENSE.TXT"
actual=$(unzip -Z1 "$zip") || { echo "FAIL (freedos package): $zip is not a zip" >&2; exit 1; }
if [ "$actual" = "$expected" ]; then ok "members"; else
  fail "members differ, expected (<) against the zip (>):"; diff <(echo "$expected") <(echo "$actual") >&2
fi
while IFS= read -r member; do
  IFS=/ read -ra parts <<<"$member"
  for part in "${parts[@]}"; do
    [[ $part =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] || fail "$member: $part is not an 8.3 name"
  done
done <<<"$actual"
# unzip -Zv: one "compression method:" line a member.
methods=$(unzip -Zv "$zip" | sed -n 's/^ *compression method: *//p' | sort | uniq -c | sed 's/^ *//')
[ "$methods" = "5 deflated" ] && ok "every member deflated" || fail "compression methods: $methods"

unzip -q "$zip" -d "$work/pkg" && unzip -q "$doszip" -d "$work/dos" ||
  { echo "FAIL (freedos package): unzip failed" >&2; exit 1; }
for f in BIN/MEMROLL.EXE DOC/MEMROLL/README.TXT DOC/MEMROLL/MEMROLL.TXT DOC/MEMROLL/LICENSE.TXT; do
  cmp -s "$work/pkg/$f" "$work/dos/${f##*/}" || fail "$f is not the DOS zip's ${f##*/}"
done
[ $failed = 0 ] && ok "MEMROLL.EXE and the text files are the DOS zip's"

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
exit $failed
