#!/bin/sh
# Fails unless the pictures just made (in MADE) are the committed ones (in
# COMMITTED), byte for byte, naming each that differs.
#   tools/compare-pictures.sh COMMITTED MADE
committed=${1:?usage: tools/compare-pictures.sh COMMITTED MADE}
made=${2:?usage: tools/compare-pictures.sh COMMITTED MADE}
status=0
for png in bulletin.png banner.png help.png; do
    if [ ! -f "$committed/$png" ]; then
        echo "pictures: $committed/$png is missing" >&2
        status=1
    elif ! cmp -s "$committed/$png" "$made/$png"; then
        echo "pictures: $committed/$png ($(wc -c <"$committed/$png") bytes) is not what the program shows now" \
            "($made/$png, $(wc -c <"$made/$png") bytes)" >&2
        status=1
    fi
done
if [ $status = 0 ]; then
    echo "pictures: $committed holds what the program shows now"
else
    echo "pictures: look at $made, then run make pictures and commit $committed" >&2
fi
exit $status
