#!/usr/bin/env bash
# Makes every download (make downloads) twice from the last commit, in two
# fresh clones at paths of different lengths, the second under a stricter
# umask and later, and fails unless the two dist/SHA256SUMS are the same.
# A difference is shown by diffoscope where it is installed, else by the
# names of the differing members. Uncommitted changes are not part of it.
#   tools/check-reproducible.sh [WORK_DIR]     (default build-reproducible)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build-reproducible}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(tools/source-date-epoch.sh)}
commit=$(git rev-parse --short HEAD)
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
first=$work/one
second=$work/two/a/longer/path

build() {  # build CLONE: every download, in CLONE/dist
    git clone -q . "$1"
    (cd "$1" && make downloads JOBS="$jobs" >"$1.log" 2>&1) ||
        { tail -n 30 "$1.log" >&2; echo "reproducible: the build in $1 failed" >&2; exit 1; }
}
echo "reproducible: building $commit twice (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
build "$first"
(umask 077 && build "$second")

# unpack FILE DIR: the members of a .deb or a .zip as files under DIR.
unpack() {
    mkdir -p "$2"
    case $1 in
    *.deb) dpkg-deb -R "$1" "$2" ;;
    *.zip) unzip -q "$1" -d "$2" ;;
    esac
}
listing() {
    case $1 in
    *.deb) ar tv "$1"; dpkg-deb -I "$1"; dpkg-deb -c "$1" ;;
    *.zip) unzip -Zv "$1" | grep -v '^Archive:' ;;
    esac
}

if cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS"; then
    echo "reproducible: the same SHA256SUMS both times:"
    cat "$first/dist/SHA256SUMS"
    exit 0
fi
echo "reproducible: the two SHA256SUMS differ:" >&2
diff "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" >&2
for a in "$first"/dist/*; do
    made=${a##*/} b=$second/dist/${a##*/}
    [ "$made" != SHA256SUMS ] && [ -f "$b" ] && ! cmp -s "$a" "$b" || continue
    echo "reproducible: $made differs between the two builds:" >&2
    if command -v diffoscope >/dev/null; then
        diffoscope --no-progress --text - "$a" "$b" | head -n 200 >&2 || true
    else
        diff <(listing "$a") <(listing "$b") >&2 || true
        rm -rf "$work/unpacked"
        unpack "$a" "$work/unpacked/one"
        unpack "$b" "$work/unpacked/two"
        diff -rq "$work/unpacked/one" "$work/unpacked/two" >&2 || true
        echo "(install diffoscope for the details)" >&2
    fi
done
exit 1
