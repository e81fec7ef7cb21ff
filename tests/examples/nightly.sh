#!/bin/bash
# memroll-nightly, as the example service and cron line run it, with no
# terminal: silent with exit 0 after a good run, leaving the bulletin memroll
# itself writes; after a failure memroll's reason line, then its exit code and its
# message alone, without the banner or spinner, on standard error. Then the example cron
# line's command, run as cron would, on a board that is not there.
#   nightly.sh EXAMPLES_DIR MEMROLL MKUSERS
set -u
examples=$(realpath "${1:?usage: nightly.sh EXAMPLES_DIR MEMROLL MKUSERS}")
export MEMROLL=$(realpath "${2:?}")
mkusers=$(realpath "${3:?}")
nightly=$examples/memroll-nightly
failed=0
fail() { echo "FAIL (nightly): $*" >&2; failed=1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-nightly.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$mkusers" "$examples/sample-users.txt" USERS || exit 1
printf 'THANKS\n' >title
setsid -w "$MEMROLL" USERS direct 20 </dev/null >/dev/null

# arguments | exit code | memroll's reason line, then the wrapper's line, on standard error
cases=(
    "USERS THANKS 20|0||"
    "NOFILE THANKS 20|1|memroll: NOFILE: No such file or directory|memroll: Users file does not exist (exit 1)"
    "USERS nodir/THANKS 20|2|memroll: nodir/THANKS: No such file or directory|memroll: Bulletin file can  not be created (exit 2)"
    "USERS THANKS 0|3|memroll: 0: Reads as security level 0|memroll: Must have a Security Level > 0 (exit 3)"
    "USERS THANKS 20 notitle|4|memroll: notitle: No such file or directory|memroll: Title file does not exist (exit 4)"
    "USERS THANKS 20 title nocaption|5|memroll: nocaption: No such file or directory|memroll: Caption file does not exist (exit 5)"
)
for c in "${cases[@]}"; do
    IFS='|' read -r args code reason message <<<"$c"
    [ -n "$reason" ] && message="$reason"$'\n'"$message"
    rm -f THANKS
    # shellcheck disable=SC2086  # the arguments are split on purpose
    setsid -w "$nightly" $args </dev/null >out 2>err
    rc=$?
    [ "$rc" = "$code" ] || fail "[$args]: exit $rc, expected $code"
    [ -s out ] && fail "[$args]: wrote to standard output: $(head -c 200 out | od -c | head -3)"
    [ "$(cat err)" = "$message" ] || fail "[$args]: standard error [$(cat err)], expected [$message]"
    if [ "$code" = 0 ]; then cmp direct THANKS || fail "[$args]: the bulletin differs from memroll's own"; fi
done

# The cron line: five time fields, the user, then the command, which cron
# hands to sh. No % in it: cron would turn that into a line end.
line=$(grep -v '^[[:space:]]*\(#\|$\)' "$examples/memroll.cron")
[ "$(printf '%s\n' "$line" | wc -l)" = 1 ] || fail "memroll.cron holds not one line but: $line"
read -r minute hour dom month dow user command <<<"$line"
[ "$minute $hour $dom $month $dow" = "30 4 * * *" ] || fail "the cron line's time is not 04:30 daily"
[ -n "$user" ] && [ -n "$command" ] || fail "the cron line has no user or no command"
case $command in *%*) fail "the cron line's command holds a %" ;; esac
setsid -w sh -c "${command//\/usr\/local\/bin\/memroll-nightly/$nightly}" </dev/null >out 2>err
rc=$?
[ "$rc" = 1 ] && [ "$(cat err)" = "memroll: /srv/pcb/main/USERS: No such file or directory
memroll: Users file does not exist (exit 1)" ] ||
    fail "the cron line on a missing board: exit $rc, [$(cat err)]"
[ $failed = 0 ] && echo "ok (nightly): quiet on success, memroll's message and exit code on each failure; the cron line runs"
exit $failed
