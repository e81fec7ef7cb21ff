#!/bin/bash
# make install and make uninstall as the README gives them: into a DESTDIR
# with the default PREFIX, and into another PREFIX, each puts memroll
# (stripped) and memroll-nightly in PREFIX/bin and both manual pages in
# PREFIX/share/man/man1, and uninstall leaves no file behind. Then the
# example cron line after make install, as cron runs it: in cron's own
# environment (PATH /usr/bin:/bin, which holds no /usr/local/bin) with the
# cron file's variable lines, through sh, with no terminal; as root in a
# mount namespace of its own that shows the install at /usr/local and a
# board at the line's own paths under /srv, as nobody; otherwise with those
# paths put into the line. It writes the bulletin memroll writes and prints
# nothing. The wrapper runs MEMROLL, else the memroll beside it, else memroll
# on PATH.
#   install.sh SOURCE_DIR MEMROLL MKUSERS
set -u
source_dir=$(realpath "${1:?usage: install.sh SOURCE_DIR MEMROLL MKUSERS}")
# The shared test helpers: fail, note, expect_eq, expect_same_bytes.
. "$(dirname "$(realpath "$0")")/../tty/lib.sh" "$(realpath "${2:?}")" "$(realpath "${3:?}")"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/memroll-install.XXXXXX") || exit 1
trap cleanup EXIT
cd "$WORK" || exit 1
chmod 755 .
# make as a sysop types it, not as a job of the make that runs this test.
sysop_make() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$source_dir" "$@" >make.log 2>&1 ||
        { cat make.log >&2; fail "make $* failed"; }
}

# A board whose letter cases do not depend on today's date.
printf '%s\n' "Ada Quillfeather | 20 | 000000" "bernard o'malley | 20 | 881231" "SYSOP | 110 | 000000" >users.txt
"$MKUSERS" users.txt USERS || fail "mkusers failed"
setsid -w "$MEMROLL" USERS expected 20 </dev/null >/dev/null || fail "memroll did not write the bulletin"

expected_files="bin/memroll
bin/memroll-nightly
share/man/man1/memroll-nightly.1
share/man/man1/memroll.1"
# make's arguments | where PREFIX's files land
cases=(
    "DESTDIR=$WORK/root|$WORK/root/usr/local"
    "PREFIX=$WORK/opt/memroll|$WORK/opt/memroll"
)
for c in "${cases[@]}"; do
    IFS='|' read -r args prefix <<<"$c"
    read -ra argv <<<"$args"
    sysop_make install "${argv[@]}"
    expect_eq "make install $args: the files" "$expected_files" "$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"
    readelf -S "$prefix/bin/memroll" | grep -q '\.symtab' && fail "make install $args: memroll is not stripped"
    [ -x "$prefix/bin/memroll" ] && [ -x "$prefix/bin/memroll-nightly" ] ||
        fail "make install $args: memroll and memroll-nightly are not both executable"
    for file in examples/memroll-nightly:bin/memroll-nightly man/memroll.1:share/man/man1/memroll.1 \
        man/memroll-nightly.1:share/man/man1/memroll-nightly.1; do
        cmp -s "$source_dir/${file%%:*}" "$prefix/${file#*:}" || fail "make install $args: ${file#*:} is not ${file%%:*}"
    done
    note "make install $args puts memroll, stripped, memroll-nightly and both manual pages in $prefix"
done

# The cron line: five time fields, the user, the command; any other line
# that is not a comment sets a variable for it, as NAME = VALUE, the value
# perhaps in quotes.
command= user=
cron_env=(PATH=/usr/bin:/bin SHELL=/bin/sh)
while IFS= read -r line; do
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    if [[ $line =~ ^[[:space:]]*([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*=[[:space:]]*(.*[^[:space:]])?[[:space:]]*$ ]]; then
        name=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
        [[ $value =~ ^\"(.*)\"$|^\'(.*)\'$ ]] && value=${BASH_REMATCH[1]}${BASH_REMATCH[2]}
        cron_env+=("$name=$value")
        continue
    fi
    [ -z "$command" ] || fail "memroll.cron holds more than one job"
    read -r _ _ _ _ _ user command <<<"$line"
done <"$source_dir/examples/memroll.cron"
[ -n "$command" ] || fail "memroll.cron holds no job"
[[ $command == /usr/local/bin/memroll-nightly\ /srv/pcb/main/USERS\ /srv/pcb/gen/THANKS\ * ]] ||
    fail "the cron line does not run /usr/local/bin/memroll-nightly on the board under /srv/pcb: $command"
mkdir -p srv/pcb/main srv/pcb/gen && cp USERS srv/pcb/main/
if [ "$(id -u)" = 0 ] && [ -d /srv ] && command -v unshare >/dev/null; then
    how="as nobody (for $user), with the install at /usr/local and the board at /srv/pcb"
    chown -R nobody srv/pcb
    cron_env+=(HOME=/nonexistent LOGNAME=nobody)
    run=(unshare --mount --propagation private -- sh -c 'mount --bind "$1" /usr/local && mount --bind "$2" /srv &&
        shift 2 && exec "$@"' sh "$WORK/root/usr/local" "$WORK/srv"
        setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env -i "${cron_env[@]}" /bin/sh -c "$command")
else
    how="as $(id -un), with the install's and the board's paths put into the line"
    command=${command//\/usr\/local\//$WORK/root/usr/local/}
    cron_env+=(HOME="$HOME" LOGNAME="$(id -un)")
    run=(env -i "${cron_env[@]}" /bin/sh -c "${command//\/srv\/pcb\//$WORK/srv/pcb/}")
fi
setsid -w "${run[@]}" </dev/null >out 2>err
rc=$?
expect_eq "the cron line after make install: what it prints (cron mails it)" "" "$(cat out err)"
expect_eq "the cron line after make install: exit code" 0 "$rc"
expect_same_bytes "the cron line's bulletin" expected srv/pcb/gen/THANKS
note "the cron line after make install, in cron's environment $how, writes the bulletin"

# Which memroll the wrapper runs: MEMROLL, else the one beside it, else the
# one on PATH (here a stand-in that says so).
mkdir -p lookup/pair lookup/alone lookup/path lookup/out
cp "$source_dir/examples/memroll-nightly" "$MEMROLL" lookup/pair/
cp "$source_dir/examples/memroll-nightly" lookup/alone/
printf '%s\n' '#!/bin/sh' "printf 'memroll on PATH\\r\\n'" 'exit 9' >lookup/path/memroll
chmod 755 lookup/path/memroll
on_path="memroll: memroll on PATH (exit 9)"
# the wrapper's folder | MEMROLL | exit code | standard error
lookups=(
    "pair||0|"
    "alone||9|$on_path"
    "pair|$WORK/lookup/path/memroll|9|$on_path"
)
for c in "${lookups[@]}"; do
    IFS='|' read -r dir program code message <<<"$c"
    rm -f lookup/out/THANKS
    setsid -w env -u MEMROLL ${program:+MEMROLL="$program"} PATH="$WORK/lookup/path:/usr/bin:/bin" \
        "lookup/$dir/memroll-nightly" USERS lookup/out/THANKS 20 </dev/null >out 2>err
    rc=$?
    expect_eq "the wrapper in $dir/${program:+ with MEMROLL set}: exit code" "$code" "$rc"
    expect_eq "the wrapper in $dir/${program:+ with MEMROLL set}: standard error" "$message" "$(cat err)"
    [ "$code" = 0 ] && expect_same_bytes "the bulletin of the memroll beside the wrapper" expected lookup/out/THANKS
done
note "the wrapper runs MEMROLL, else the memroll beside it, else memroll on PATH"

for c in "${cases[@]}"; do
    IFS='|' read -r args prefix <<<"$c"
    read -ra argv <<<"$args"
    sysop_make uninstall "${argv[@]}"
    expect_eq "make uninstall $args: the files left" "" "$(find "$prefix" ! -type d)"
done
note "make uninstall removes every file make install put"
