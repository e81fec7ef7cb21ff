#!/bin/sh
# Prints the time every shipped file is stamped with, in seconds since 1970:
# that of the last commit, or, outside a git checkout of memroll itself (a
# source tarball), the date of the newest entry of packaging/changelog.
cd "$(dirname "$0")/.." || exit 1
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ] &&
    t=$(git log -1 --format=%ct 2>/dev/null) && [ -n "$t" ]; then
    echo "$t"
else
    date -u -d "$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)" +%s
fi
