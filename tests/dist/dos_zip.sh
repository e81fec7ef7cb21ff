#!/usr/bin/env bash
# Checks the DOS download: the zip holds exactly FILE_ID.DIZ (as BBS software
# wants it: tests/dist/diz.sh), MEMROLL.EXE, MEMEVENT.BAT, README.TXT,
# MEMROLL.TXT, LICENSE.TXT and the samples SAMPLE.USR, THANKS.TTL and
# THANKS.CAP, 8.3 names at its top; every text file has CR LF line ends and
# fits in 79 columns (MEMEVENT.BAT the event the DOSBox suite ran,
# MEMROLL.TXT the DOS and Windows manual, LICENSE.TXT the licence, the
# samples those of examples/ and SAMPLE.USR made of examples/sample-users.txt,
# README.TXT every exit code, the event file itself, as much memory as
# MEMROLL.EXE takes, the emulators it is tested in, whose board the built-in
# heading names, and the line that tries memroll on the samples, which runs
# in DOSBox in the unzipped folder and writes the bulletin MEMROLL writes);
# and its MEMROLL.EXE is, byte for byte, the one the DOSBox suite passed.
#   tests/dist/dos_zip.sh ZIP TESTED_EXE MEMROLL MKUSERS
set -uo pipefail
cd "$(dirname "$0")/../.."
zip=${1:?usage: dos_zip.sh ZIP TESTED_EXE MEMROLL MKUSERS}
tested=${2:?}
native=$(realpath "${3:?}")
mkusers=$(realpath "${4:?}")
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
LICENSE.TXT
SAMPLE.USR
THANKS.TTL
THANKS.CAP"
actual=$(unzip -Z1 "$zip") || { echo "FAIL (dos zip): $zip is not a zip" >&2; exit 1; }
if [ "$actual" = "$expected" ]; then ok "members"; else
  fail "members differ, expected (<) against the zip (>):"; diff <(echo "$expected") <(echo "$actual") >&2
fi
unzip -q "$zip" -d "$work" || { echo "FAIL (dos zip): unzip failed" >&2; exit 1; }

tests/dist/diz.sh "$work/FILE_ID.DIZ" "$version" || fail "FILE_ID.DIZ breaks the rules above"
texts=(FILE_ID.DIZ MEMEVENT.BAT README.TXT MEMROLL.TXT LICENSE.TXT THANKS.TTL THANKS.CAP)
tests/dist/columns.sh "${texts[@]/#/$work/}" && ok "every text file fits in 79 columns" ||
  fail "a text file has lines wider than 79 columns"
for text in MEMEVENT.BAT README.TXT MEMROLL.TXT LICENSE.TXT THANKS.TTL THANKS.CAP; do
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
tests/dist/dos_manual.sh "$work/MEMROLL.TXT" MEMEVENT.BAT || fail "MEMROLL.TXT is not the DOS and Windows manual"
"$mkusers" examples/sample-users.txt "$work/sample.users" && cmp -s "$work/sample.users" "$work/SAMPLE.USR" &&
  cmp -s examples/THANKS.TTL "$work/THANKS.TTL" && cmp -s examples/THANKS.CAP "$work/THANKS.CAP" &&
  ok "the samples: SAMPLE.USR made of examples/sample-users.txt, THANKS.TTL and THANKS.CAP of examples/" ||
  fail "the samples are not those of examples/"
cmp -s examples/MEMEVENT.BAT "$work/MEMEVENT.BAT" && ok "MEMEVENT.BAT is examples/MEMEVENT.BAT" ||
  fail "MEMEVENT.BAT is not examples/MEMEVENT.BAT, which the DOSBox suite ran"
# The README shows the event file whole, indented by one space, so that
# every line of it fits in 79 columns there too.
shown=$(sed -n '/^ @ECHO OFF\r$/,/^ BOARD\r$/{s/^ //;p}' "$work/README.TXT")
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
grep -q '^ \{1,2\}IF ERRORLEVEL 1 GOTO' "$work/README.TXT" && ok "README.TXT shows the event's IF ERRORLEVEL" ||
  fail "README.TXT shows no IF ERRORLEVEL"
readme=$(tr -d '\r' <"$work/README.TXT" | tr '\n' ' ')
grep -q "tested in DOSBox and DOSBox-X" <<<"$readme" && ! grep -qi "DOSBox only" <<<"$readme" &&
  ok "README.TXT names the emulators the DOS suite runs in" ||
  fail "README.TXT does not say it is tested in DOSBox and DOSBox-X"
grep -q "The Vantrell Knowledge Crossing" <<<"$readme" && grep -q "title file" <<<"$readme" &&
  grep -q "THANKS.TTL" <<<"$readme" && ok "README.TXT says whose board the built-in heading names" ||
  fail "README.TXT does not say whose board the built-in heading names, nor how to name one's own"

# The line that tries memroll on the samples, as README.TXT gives it, run in
# DOSBox in the folder the zip was unzipped into: it ends with 0 and writes
# the bulletin the native build writes on the same files.
line=$(sed -n 's/\r$//; s/^  \(MEMROLL SAMPLE\.USR .*\)/\1/p' "$work/README.TXT")
if [ "$(grep -c . <<<"$line")" != 1 ]; then
  fail "README.TXT shows no line that tries MEMROLL on SAMPLE.USR"
elif ! command -v dosbox >/dev/null; then
  fail "dosbox is not installed (apt-get install dosbox): the line that tries memroll was not run"
else
  mkdir "$work/try" "$work/try-native"
  unzip -q "$zip" -d "$work/try"
  cp "$work/SAMPLE.USR" "$work/THANKS.TTL" "$work/THANKS.CAP" "$work/try-native/"
  read -ra argv <<<"${line#MEMROLL }"
  (cd "$work/try-native" && setsid -w "$native" "${argv[@]}" </dev/null >/dev/null 2>&1)
  printf '@ECHO OFF\r\n%s\r\nIF ERRORLEVEL 1 GOTO END\r\nECHO 0 >TRIED\r\n:END\r\n' "$line" >"$work/try/TRY.BAT"
  printf '[sdl]\noutput=surface\n[cpu]\ncore=normal\ncycles=fixed 20000\n[mixer]\nnosound=true\n[autoexec]\nmount c "%s"\nc:\ncall TRY.BAT\nexit\n' \
    "$work/try" >"$work/dosbox.conf"
  HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 dosbox -conf "$work/dosbox.conf" \
    </dev/null >"$work/dosbox.log" 2>&1
  bulletin=${argv[1]}
  if [ -e "$work/try/TRIED" ] && cmp -s "$work/try-native/$bulletin" "$work/try/$bulletin"; then
    ok "README.TXT's $line: exit 0 in DOSBox, the bulletin the native build writes"
  else
    fail "README.TXT's $line in DOSBox: $([ -e "$work/try/TRIED" ] && echo "exit 0" || echo "a failure"), bulletin $(
      cmp "$work/try-native/$bulletin" "$work/try/$bulletin" 2>&1 | head -n 1)"
  fi
fi
cmp -s "$tested" "$work/MEMROLL.EXE" && ok "MEMROLL.EXE is the one the DOSBox suite passed ($tested)" ||
  fail "MEMROLL.EXE differs from $tested, which the DOSBox suite passed"
exit $failed
