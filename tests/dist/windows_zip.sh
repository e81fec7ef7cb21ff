#!/usr/bin/env bash
# Checks a Windows download, memroll-VERSION-windows-x64.zip or -x86.zip: the
# zip holds exactly FILE_ID.DIZ at its top (as BBS software wants it:
# tests/dist/diz.sh), and memroll.exe, memevent.cmd, README.txt, LICENSE.txt,
# memroll.txt and the samples SAMPLE.USR, THANKS.TTL and THANKS.CAP in its
# folder; the text files have CR LF line ends and fit in 79 columns
# (memevent.cmd is examples/memevent.cmd, which the Windows suites ran,
# LICENSE.txt is LICENSE, memroll.txt the DOS and Windows manual, the samples
# those of examples/ and SAMPLE.USR made of examples/sample-users.txt);
# README.txt says which build this is and which to take, and whose board the
# built-in heading names; memroll.exe is a program of the zip's width with a
# version resource (VERSIONINFO) of this version, and taken out of the zip it
# runs under the wine loader of that width, with no display and no terminal,
# giving the same bulletin, standard output, exit codes and reason lines on
# standard error as the native build, and README.txt's line that tries it on
# the samples, typed to cmd, writes the native build's bulletin.
# It runs wine in WINEPREFIX, made there if need be.
#   tests/dist/windows_zip.sh ZIP MEMROLL MKUSERS WINEPREFIX
set -uo pipefail
# Every wine here runs with address randomization off, as in
# tools/cross-windows.sh, where the reason is told.
if [ -z "${MEMROLL_UNRANDOMIZED:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  MEMROLL_UNRANDOMIZED=1 exec setarch "$(uname -m)" -R "$0" "$@"
fi
cd "$(dirname "$0")/../.."
zip=${1:?usage: windows_zip.sh ZIP MEMROLL MKUSERS WINEPREFIX}
native=$(realpath "${2:?}")
mkusers=$(realpath "${3:?}")
prefix=$(realpath "${4:?}")
name=$(basename "$zip" .zip)
arch=${name##*-windows-}
case $arch in
x64) machine=6486 ;;  # the PE header's machine, as od shows its two bytes
x86) machine=4c01 ;;
*) echo "FAIL (windows zip): $zip is named for no build (x64 or x86)" >&2; exit 1 ;;
esac
failed=0
fail() { echo "FAIL (windows $arch zip): $*" >&2; failed=1; }
ok() { echo "ok (windows $arch zip): $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-zip.XXXXXX") || exit 1
. tools/wine-env.sh "$arch"
export WINEPREFIX=$prefix
finish() {
  wine_stop "$WINEPREFIX"
  rm -rf "$work"
}
trap finish EXIT

# The members, in order.
version=${name#memroll-}
version=${version%-windows-*}
expected="FILE_ID.DIZ
$name/
$name/memroll.exe
$name/memevent.cmd
$name/README.txt
$name/LICENSE.txt
$name/memroll.txt
$name/SAMPLE.USR
$name/THANKS.TTL
$name/THANKS.CAP"
actual=$(unzip -Z1 "$zip") || { echo "FAIL (windows $arch zip): $zip is not a zip" >&2; exit 1; }
if [ "$actual" = "$expected" ]; then ok "members"; else
  fail "members differ, expected (<) against the zip (>):"; diff <(echo "$expected") <(echo "$actual") >&2
fi
unzip -q "$zip" -d "$work" || { echo "FAIL (windows $arch zip): unzip failed" >&2; exit 1; }
dir=$work/$name
tests/dist/diz.sh "$work/FILE_ID.DIZ" "$version" || fail "FILE_ID.DIZ breaks the rules above"
grep -qi "64-bit Windows only" "$work/FILE_ID.DIZ" && [ $arch = x86 ] && fail "the x86 FILE_ID.DIZ says 64-bit only"
grep -qi "64-bit Windows only" "$work/FILE_ID.DIZ" || [ $arch = x86 ] || fail "the x64 FILE_ID.DIZ does not say 64-bit Windows only"

# Text members: CR LF on every line and nowhere else, within 79 columns,
# with the expected text.
sed 's/$/\r/' LICENSE >"$work/LICENSE.crlf"
tests/dist/columns.sh "$work/FILE_ID.DIZ" "$dir"/*.txt "$dir/memevent.cmd" "$dir/THANKS.TTL" "$dir/THANKS.CAP" &&
  ok "every text file fits in 79 columns" || fail "a text file has lines wider than 79 columns"
for text in memevent.cmd README.txt LICENSE.txt memroll.txt THANKS.TTL THANKS.CAP; do
  f=$dir/$text
  lines=$(tr -cd '\n' <"$f" | wc -c)
  crlfs=$(grep -c $'\r$' "$f")
  crs=$(tr -cd '\r' <"$f" | wc -c)
  if [ "$lines" -gt 0 ] && [ "$lines" = "$crlfs" ] && [ "$lines" = "$crs" ] && [ "$(tail -c 1 "$f")" = "" ]; then
    ok "$text: $lines lines, each ended by CR LF"
  else
    fail "$text: $lines line feeds, $crlfs of them after a CR, $crs CRs in all"
  fi
done
cmp -s "$work/LICENSE.crlf" "$dir/LICENSE.txt" && ok "LICENSE.txt is LICENSE" || fail "LICENSE.txt is not LICENSE with CR LF"
cmp -s examples/memevent.cmd "$dir/memevent.cmd" && ok "memevent.cmd is examples/memevent.cmd" ||
  fail "memevent.cmd is not examples/memevent.cmd, which the Windows suites ran"
if grep -q $'\b\|\e' "$dir/memroll.txt"; then fail "memroll.txt holds backspaces or escapes"
elif grep -q '^EXIT STATUS AND MESSAGES'$'\r''$' "$dir/memroll.txt" &&
  grep -qF 'Bulletin file can  not be created' "$dir/memroll.txt"; then ok "memroll.txt is the manual"
else fail "memroll.txt lacks the manual's exit status section"; fi
tests/dist/dos_manual.sh "$dir/memroll.txt" || fail "memroll.txt is not the DOS and Windows manual"
"$mkusers" examples/sample-users.txt "$work/sample.users" && cmp -s "$work/sample.users" "$dir/SAMPLE.USR" &&
  cmp -s examples/THANKS.TTL "$dir/THANKS.TTL" && cmp -s examples/THANKS.CAP "$dir/THANKS.CAP" &&
  ok "the samples: SAMPLE.USR made of examples/sample-users.txt, THANKS.TTL and THANKS.CAP of examples/" ||
  fail "the samples are not those of examples/"

# Which build this is, and which of the two to take.
readme=$(tr -d '\r' <"$dir/README.txt")
if [ "$(head -n 1 <<<"$readme")" = "memroll for Windows $arch" ] &&
  grep -qx "The memroll.exe here is the $arch build.*" <<<"$readme" &&
  grep -q "windows-x86.zip  *any Windows" <<<"$readme" && grep -q "windows-x64.zip  *64-bit Windows only" <<<"$readme"
then ok "README.txt: the $arch build, x86 for any Windows, x64 for 64-bit Windows only"
else fail "README.txt does not say it is the $arch build and which zip to take"; fi
grep -q "The Vantrell Knowledge Crossing" <<<"$(tr '\n' ' ' <<<"$readme")" && grep -q "THANKS.TTL" <<<"$readme" &&
  ok "README.txt says whose board the built-in heading names" ||
  fail "README.txt does not say whose board the built-in heading names, nor how to name one's own"
pe=$(od -An -tu4 -j 60 -N 4 "$dir/memroll.exe" | tr -d ' ')
made=$(od -An -tx1 -j "$pe" -N 6 "$dir/memroll.exe" | tr -d ' ')
[ "$made" = "50450000$machine" ] && ok "memroll.exe is an $arch program" ||
  fail "memroll.exe is not an $arch program (PE header $made)"
# Its version resource, as windres reads it back from the program: the
# numbers and the strings Explorer shows, all of them this version.
resource=$(x86_64-w64-mingw32-windres -i "$dir/memroll.exe" -O rc 2>&1) ||
  fail "windres finds no resources in memroll.exe: $resource"
numbers="${version//./, }, 0"
missing=()
for line in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" "VALUE \"FileVersion\", \"$version\"" \
  "VALUE \"ProductVersion\", \"$version\"" 'VALUE "ProductName", "memroll"' 'VALUE "FileDescription", "memroll: '; do
  grep -qF -- "$line" <<<"$resource" || missing+=("$line")
done
[ ${#missing[@]} = 0 ] && ok "memroll.exe's version resource: $version, memroll, its description" ||
  fail "memroll.exe's version resource lacks: ${missing[*]}"

# The exe under wine against the native build, on a USERS file whose letter
# cases do not depend on today's date.
wine_start "$WINEPREFIX" || { echo "FAIL (windows $arch zip): no wine prefix in $WINEPREFIX" >&2; exit 1; }

cat >"$work/users.txt" <<'T'
Ada Quillfeather          | 20  | 000000
bernard o'malley          | 20  | 881231
SYSOP                     | 110 | 000000
Kwame Asante              | 20  | 000000
T
"$mkusers" "$work/users.txt" "$work/USERS" || { echo "FAIL (windows $arch zip): mkusers failed" >&2; exit 1; }

# arguments (USERS, BULLETIN, level) | what
cases=(
  "USERS BULLETIN 20|a bulletin"
  "USERS BULLETIN 7|no user of the level"
  "NOFILE BULLETIN 20|no USERS file"
  "USERS BULLETIN 0|level 0"
  "|the help screen, end of input for its key"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args what <<<"$c"
  read -ra argv <<<"$args"
  for side in native windows; do
    mkdir -p "$work/$side"
    rm -f "$work/$side"/*
    [ -n "$args" ] && cp "$work/USERS" "$work/$side/"
    if [ $side = native ]; then
      (cd "$work/$side" && setsid -w "$native" "${argv[@]}" </dev/null >"$work/$side.out" 2>"$work/$side.err")
    else
      (cd "$work/$side" && setsid -w "$wine" "$dir/memroll.exe" "${argv[@]}" </dev/null >"$work/$side.out" 2>"$work/$side.err")
    fi
    echo $? >"$work/$side.rc"
  done
  same=yes
  for part in rc out; do
    cmp -s "$work/native.$part" "$work/windows.$part" || { same=no; fail "$what: $part differs"
      od -A d -t x1z "$work/native.$part" | head -5 >&2; echo "against" >&2; od -A d -t x1z "$work/windows.$part" | head -5 >&2; }
  done
  if [ -e "$work/native/BULLETIN" ] || [ -e "$work/windows/BULLETIN" ]; then
    cmp "$work/native/BULLETIN" "$work/windows/BULLETIN" >&2 || { same=no; fail "$what: the bulletins differ"; }
  fi
  # Standard error: the native build's reason line, CR LF for LF, but for a
  # reason from the system, which Windows words in its own way.
  native_err=$(cat "$work/native.err") windows_err=$(tr -d '\r' <"$work/windows.err")
  if [ "$windows_err" != "$native_err" ] && [ "${windows_err%: *}" != "${native_err%: *}" ]; then
    same=no; fail "$what: standard error '$(head -c 300 <<<"$windows_err")', not as native '$native_err'"
  fi
  [ $same = yes ] && ok "memroll.exe under wine, $what: exit $(cat "$work/windows.rc"), output and bulletin as native"
done
[ "$(cat "$work/windows.rc" 2>/dev/null)" = 99 ] || fail "the help screen did not exit with 99"

# The line that tries memroll on the samples, as README.txt gives it, typed
# to Windows' command interpreter in the folder unzipped: exit 0, and the
# bulletin the native build writes on the same files.
line=$(sed -n 's/^  \(memroll SAMPLE\.USR .*\)/\1/p' <<<"$readme")
if [ "$(grep -c . <<<"$line")" != 1 ]; then
  fail "README.txt shows no line that tries memroll on SAMPLE.USR"
else
  read -ra argv <<<"${line#memroll }"
  rm -rf "$work/native" && mkdir "$work/native" && cp "$dir/SAMPLE.USR" "$dir/THANKS.TTL" "$dir/THANKS.CAP" "$work/native/"
  (cd "$work/native" && setsid -w "$native" "${argv[@]}" </dev/null >/dev/null 2>&1)
  (cd "$dir" && setsid -w "$wine" cmd /c "$line" </dev/null >"$work/try.out" 2>"$work/try.err")
  rc=$?
  if [ $rc = 0 ] && cmp -s "$work/native/${argv[1]}" "$dir/${argv[1]}"; then
    ok "README.txt's $line, in cmd: exit 0, the bulletin the native build writes"
  else
    fail "README.txt's $line, in cmd: exit $rc, $(cmp "$work/native/${argv[1]}" "$dir/${argv[1]}" 2>&1 | head -n 1)"
  fi
fi
exit $failed
