#!/usr/bin/env bash
# Builds the Debian package, the two Windows zips and the DOS zip twice from the last commit,
# in two fresh clones at paths of different lengths, the second under a
# stricter umask and later, and fails unless each comes out byte-identical.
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

build() {  # build CLONE: the .deb and the zips, listed in CLONE.made
    git clone -q . "$1"
    (cd "$1" && make package JOBS="$jobs" >"$1.log" 2>&1 &&
        JOBS=$jobs tools/dist-windows.sh build-dist-windows >>"$1.log" 2>&1 &&
        JOBS=$jobs tools/dist-dos.sh build-dist-dos >>"$1.log" 2>&1) ||
        { tail -n 30 "$1.log" >&2; echo "reproducible: the build in $1 failed" >&2; exit 1; }
    (cd "$1" && ls build-package/*.deb build-dist-windows/*.zip build-dist-dos/*.zip) >"$1.made"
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

status=0
if ! cmp -s "$first.made" "$second.made"; then
    echo "reproducible: the two builds made different files:" >&2
    diff "$first.made" "$second.made" >&2
    exit 1
fi
while read -r made; do
    a=$first/$made b=$second/$made
    if cmp -s "$a" "$b"; then
        echo "reproducible: $(basename "$made") is the same both times ($(wc -c <"$a") bytes)"
        continue
    fi
    status=1
    echo "reproducible: $(basename "$made") differs between the two builds:" >&2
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
done <"$first.made"
exit $status
