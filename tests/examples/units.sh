#!/bin/bash
# systemd-analyze verify accepts the example units as a sysop installs them:
# the service with memroll-nightly in place and the manuals it names at hand.
# Exits 77 (a skip) where systemd is not installed.
#   units.sh EXAMPLES_DIR MAN_DIR
set -u
examples=${1:?usage: units.sh EXAMPLES_DIR MAN_DIR}
man_dir=${2:?}
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is not installed (apt-get install systemd): the example units were not verified"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-units.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
sed "s|/usr/local/bin/memroll-nightly|$(realpath "$examples")/memroll-nightly|" \
    "$examples/memroll.service" >"$work/memroll.service"
cp "$examples/memroll.timer" "$work/"
mkdir -p "$work/man/man1" && cp "$man_dir/memroll.1" "$man_dir/memroll-nightly.1" "$work/man/man1/"
grep -q '^ExecStart=/.*/memroll-nightly ' "$work/memroll.service" ||
    { echo "FAIL: memroll.service does not run memroll-nightly" >&2; exit 1; }
if ! report=$(MANPATH=$work/man systemd-analyze verify "$work/memroll.service" "$work/memroll.timer" 2>&1) ||
    [ -n "$report" ]; then
    echo "FAIL: systemd-analyze verify on the example units:" >&2
    echo "$report" >&2
    exit 1
fi
echo "ok: systemd-analyze verify accepts memroll.service and memroll.timer"
