#!/usr/bin/env bash
# Checks a FILE_ID.DIZ as BBS software reads it: at most 10 lines of at most
# 45 columns, printable ASCII only, every line ended by CR LF, and the first
# line naming memroll, its version and what it makes.
#   tests/dist/diz.sh FILE_ID.DIZ VERSION
set -uo pipefail
diz=${1:?usage: diz.sh FILE_ID.DIZ VERSION}
version=${2:?}
failed=0
fail() { echo "FAIL (FILE_ID.DIZ): $*" >&2; failed=1; }

lines=$(tr -cd '\n' <"$diz" | wc -c)
[ "$lines" -ge 1 ] && [ "$lines" -le 10 ] || fail "$lines lines, not 1 to 10"
[ "$(tail -c 2 "$diz" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the last line is not ended by CR LF"
# Every byte printable ASCII, but the CR LF that ends each line.
n=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  [ "${line: -1}" = $'\r' ] || fail "line $n is not ended by CR LF"
  text=${line%$'\r'}
  LC_ALL=C grep -q '[^ -~]' <<<"$text" && fail "line $n holds a byte outside printable ASCII: $(od -c <<<"$text" | head -2)"
  [ ${#text} -le 45 ] || fail "line $n has ${#text} columns, more than 45: $text"
done <"$diz"
first=$(head -n 1 "$diz" | tr -d '\r')
[[ $first == "memroll $version"* && $first == *bulletin* ]] ||
  fail "the first line does not name memroll $version and what it makes: $first"
[ $failed = 0 ] && echo "ok (FILE_ID.DIZ): $lines lines, printable ASCII, at most 45 columns, CR LF; \"$first\""
exit $failed
