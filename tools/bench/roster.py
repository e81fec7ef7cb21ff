#!/usr/bin/env python3
"""tools/bench/roster.py USERS_file BULLETIN_file security_level

What a sysop might write instead of memroll: the same bulletin from the same
USERS file (title box, roster, roster end, legend, every line feed stored as
carriage return and line feed), in plain Python, reading 1,024 records at a
time. It draws no banner and no spinner. The bench times it beside memroll
and checks that the two bulletins are the same bytes.
"""
import sys
import time

RECORD = 400


def box(middle, left=b" \xdd", right=b""):
    return left + middle + right + b"\n"


TITLE = (
    b"  \xd6" + b"\xc4" * 14 + b"[ Vantrell Knowledge Crossing Subscribers ]" + b"\xc4" * 13 + b"\xb7\n"
    + box(b"\xc7" + b"\xc4" * 70 + b"\xb6")
    + box(b"\xba I would like to thank the following individuals for their support of \xba")
    + box(b"\xba The Vantrell Knowledge Crossing BBS.   Without their help this BBS   \xba")
    + box(b"\xba would not be what it is today!  It is truly appreciated!             \xba")
    + box(b"\xd3" + b"\xc4" * 70 + b"\xbd")
    + b" \xdb" + b"\xdc" * 69 + b"   \n\n"
)
LEGEND = (
    b"\n              --  UPPERCASE denotes a current membership!  --\n"
    b"              --  lowercase denotes membership is expired. --\n"
)


def expiry_year(stamp):
    """The year of a stamp as the board reads it: 79 to 99 are 1979 to 1999,
    00 to 78 are 2000 to 2078; 0 when it does not start with two digits."""
    if not stamp[:2].isdigit():
        return 0
    yy = int(stamp[:2])
    return 1900 + yy if yy >= 79 else 2000 + yy


def is_current(expires, today, year):
    """Never expiring, or expiring in a later year than today's, or in
    today's year on a stamp that sorts at or after today's (letters folded)."""
    if expires == b"000000":
        return True
    expiry = expiry_year(expires)
    if expiry != year:
        return expiry != 0 and year < expiry
    return today <= expires.upper()


def main():
    users_path, bulletin_path, level = sys.argv[1], sys.argv[2], int(sys.argv[3])
    now = time.localtime()
    today = b"%02d%02d%02d" % (now.tm_year % 100, now.tm_mon, now.tm_mday)
    out = [TITLE]
    line = []
    with open(users_path, "rb") as users:
        while True:
            block = users.read(1024 * RECORD)
            if len(block) < RECORD:
                break
            for at in range(0, len(block) - RECORD + 1, RECORD):
                if block[at + 107] != level:
                    continue
                name = block[at:at + 25]
                expires = block[at + 185:at + 191]
                current = is_current(expires, today, now.tm_year)
                line.append(name.upper() if current else name.lower())
                if len(line) == 3:
                    out.append(b"    " + b"".join(line) + b"\n")
                    line = []
            if len(out) > 1000:
                write(bulletin_path, out)
    if line:
        out.append(b"    " + b"".join(line))
    out.append(b"\n")
    out.append(LEGEND)
    write(bulletin_path, out)
    write.file.close()


def write(path, parts):
    """Appends what is gathered to the bulletin, line feeds as CR LF."""
    if write.file is None:
        write.file = open(path, "wb")
    write.file.write(b"".join(parts).replace(b"\n", b"\r\n"))
    parts.clear()


write.file = None

if __name__ == "__main__":
    main()
