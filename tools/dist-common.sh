# Sourced by the scripts that make the downloads (dist.sh, dist-windows.sh,
# dist-dos.sh, dist-freedos.sh), run from the top of the tree: $version, the
# stamp every member gets, and the making of the members that are not taken
# as they are.
umask 022
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(tools/source-date-epoch.sh)}
version=$(sed -n 's/^project(memroll VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "${0##*/}: no version in CMakeLists.txt" >&2; exit 1; }

# crlf FROM TO: a copy of FROM with CR LF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

# plain_manual TO: the DOS and Windows manual as plain text with CR LF line
# ends: no page breaks, hyphenation or overstriking, and not justified, so
# that the messages it quotes keep their own spaces (the two in "can  not").
plain_manual() {
    { echo .na; cat man/memroll-dos-windows.1; } | groff -man -Tascii -rcR=1 -rHY=0 -P-cbou >"$1.plain"
    crlf "$1.plain" "$1"
    rm "$1.plain"
}

# sample_users TO: the sample USERS file, made from examples/sample-users.txt
# by a mkusers built for this machine in build-dist-tools.
sample_users() {
    cmake -S . -B build-dist-tools -DCMAKE_BUILD_TYPE=Release -DMEMROLL_TESTS=OFF >/dev/null
    cmake --build build-dist-tools --target mkusers >/dev/null
    build-dist-tools/mkusers examples/sample-users.txt "$1"
}

# The samples every download carries: SAMPLE.USR, made, and the title and
# caption files of examples/, already CR LF.
samples=(SAMPLE.USR THANKS.TTL THANKS.CAP)

# put_samples DIR: the samples into DIR.
put_samples() {
    sample_users "$1/SAMPLE.USR"
    cp examples/THANKS.TTL examples/THANKS.CAP "$1/"
}
