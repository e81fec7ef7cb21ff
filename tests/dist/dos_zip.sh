#!/usr/bin/env bash
# Checks the DOS download: the zip holds exactly FILE_ID.DIZ (as BBS software
# wants it: tests/dist/diz.sh), MEMROLL.EXE, MEMEVENT.BAT, README.TXT,
# MEMROLL.TXT and LICENSE.TXT, 8.3 names at its top; the text files have CR
# LF line ends (MEMEVENT.BAT the event the DOSBox suite ran, MEMROLL.TXT the
# manual, LICENSE.TXT the licence, README.TXT every exit code, the event file
# itself and as much memory as MEMROLL.EXE takes); and its MEMROLL.EXE is,
# byte for byte, the one the DOSBox suite passed.
#   tests/dist/dos_zip.sh ZIP TESTED_EXE
set -uo pipefail
cd "$(dirname "$0")/../.."
zip=${1:?usage: dos_zip.sh ZIP TESTED_EXE}
tested=${2:?}
failed=0
fail() { echo "FAIL (dos zip): $*" >&2; failed=1; }
ok() { echo "ok (dos zip): $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-doszip.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

version=$(basename "$zip" -dos.zip)
version=${version#memroll-}
expected="FILE_ID.DIZ
MEMROLL.EXE
MEMEVENT.BAT
README.TXT
MEMROLL.TXT
LICENSE.TXT"
actual=$(unzip -Z1 "$zip") || { echo "FAIL (dos zip): $zip is not a zip" >&2; exit 1; }
if [ "$actual" = "$expected" ]; then ok "members"; else
  fail "members differ, expected (<) against the zip (>):"; diff <(echo "$expected") <(echo "$actual") >&2
fi
unzip -q "$zip" -d "$work" || { echo "FAIL (dos zip): unzip failed" >&2; exit 1; }

tests/dist/diz.sh "$work/FILE_ID.DIZ" "$version" || fail "FILE_ID.DIZ breaks the rules above"
for text in MEMEVENT.BAT README.TXT MEMROLL.TXT LICENSE.TXT; do
  f=$work/$text
  lines=$(tr -cd '\n' <"$f" | wc -c)
  crs=$(tr -cd '\r' <"$f" | wc -c)
  if [ "$lines" -gt 0 ] && [ "$lines" = "$(grep -c $'\r$' "$f")" ] && [ "$lines" = "$crs" ]; then
    ok "$text: $lines lines, each ended by CR LF"
  else
    fail "$text: $lines line feeds, $crs CRs, not every line ended by CR LF"
  fi
done
cmp -s <(sed 's/$/\r/' LICENSE) "$work/LICENSE.TXT" && ok "LICENSE.TXT is LICENSE" || fail "LICENSE.TXT is not LICENSE"
# Not justified: the messages the manual quotes keep their own spaces.
grep -q '^EXIT STATUS AND MESSAGES'$'\r''$' "$work/MEMROLL.TXT" &&
  grep -qF '"Bulletin file can  not be created" (two spaces)' "$work/MEMROLL.TXT" && ok "MEMROLL.TXT is the manual" ||
  fail "MEMROLL.TXT lacks the manual's exit status section"
cmp -s examples/MEMEVENT.BAT "$work/MEMEVENT.BAT" && ok "MEMEVENT.BAT is examples/MEMEVENT.BAT" ||
  fail "MEMEVENT.BAT is not examples/MEMEVENT.BAT, which the DOSBox suite ran"
# The README shows the event file whole, indented by two spaces.
shown=$(sed -n '/^  @ECHO OFF\r$/,/^  BOARD\r$/{s/^  //;p}' "$work/README.TXT")
[ -n "$shown" ] && [ "$shown" = "$(cat "$work/MEMEVENT.BAT")" ] && ok "README.TXT shows MEMEVENT.BAT" ||
  fail "README.TXT does not show MEMEVENT.BAT as it is"
# What DOS must find free to load MEMROLL.EXE: the program segment prefix,
# the image and the header's least memory beyond it, and 1 KB for the copy
# of the environment. The README's figure must cover it.
word() { od -An -tu2 -j "$1" -N2 "$work/MEMROLL.EXE" | tr -d ' '; }
last=$(word 2) pages=$(word 4) header=$(word 8) least=$(word 10)
image=$(( pages * 512 - (last ? 512 - last : 0) - header * 16 ))
need=$(( 256 + image + least * 16 + 1024 ))
# Both figures: "loads in N KB of free conventional memory", "must be NK".
figures=$(tr -d '\r' <"$work/README.TXT" | tr '\n' ' ' |
  grep -oE 'loads in [0-9]+ KB of free conventional memory|must be [0-9]+K' | tr -cd '0-9\n')
[ "$(echo "$figures" | grep -c .)" = 2 ] || fail "README.TXT states no memory figure (or not both)"
for kb in $figures; do
  [ $(( kb * 1024 )) -ge "$need" ] && ok "README.TXT's $kb KB covers MEMROLL.EXE's $need bytes" ||
    fail "README.TXT says $kb KB; MEMROLL.EXE needs $need bytes ($(( (need + 1023) / 1024 )) KB)"
done
for code in 0 1 2 3 4 5 99 130 255; do
  grep -q "^  $code  *[\"a-z]" "$work/README.TXT" || fail "README.TXT does not explain exit code $code"
done
grep -q '^  IF ERRORLEVEL 1 GOTO' "$work/README.TXT" && ok "README.TXT shows the event's IF ERRORLEVEL" ||
  fail "README.TXT shows no IF ERRORLEVEL"
cmp -s "$tested" "$work/MEMROLL.EXE" && ok "MEMROLL.EXE is the one the DOSBox suite passed ($tested)" ||
  fail "MEMROLL.EXE differs from $tested, which the DOSBox suite passed"
exit $failed
