# Sourced by the scripts that make the downloads (dist.sh, dist-windows.sh,
# dist-dos.sh, dist-freedos.sh), run from the top of the tree: $version, the
# stamp every member gets, and the text members' making.
umask 022
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(tools/source-date-epoch.sh)}
version=$(sed -n 's/^project(memroll VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "${0##*/}: no version in CMakeLists.txt" >&2; exit 1; }

# crlf FROM TO: a copy of FROM with CR LF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

# plain_manual TO: the manual as plain text with CR LF line ends: no page
# breaks, hyphenation or overstriking, and not justified, so that the
# messages it quotes keep their own spaces (the two in "can  not").
plain_manual() {
    { echo .na; cat man/memroll.1; } | groff -man -Tascii -rcR=1 -rHY=0 -P-cbou >"$1.plain"
    crlf "$1.plain" "$1"
    rm "$1.plain"
}
