#!/bin/bash
# examples/memevent.cmd under wine's cmd, as the Task Scheduler runs it: cmd
# /c, no console, no standard input. Each night has a C:\PCB of its own in the
# prefix's drive C:, and the file is edited only as its comments let a sysop
# edit it (the arguments of its memroll line). After every night the folder
# of the bulletin holds the bulletin alone: the Linux build's after a good
# night, the old one byte for byte after a failure, with the log's dated line
# and memroll's reason; the exit code is memroll's. While memroll writes the
# new bulletin the host looks at the bulletin callers see (the old one), or
# cuts the USERS file (the night fails, and the old one stays).
#   memevent_cmd.sh WINE MEMROLL_EXE EVENT_CMD NATIVE_MEMROLL MKUSERS
# WINEPREFIX and the rest of wine's set-up come from the caller
# (tools/cross-windows.sh), with a server running in it.
set -u
WINE=${1:?usage: memevent_cmd.sh WINE MEMROLL_EXE EVENT_CMD NATIVE_MEMROLL MKUSERS}
EXE=$(realpath "${2:?}")
EVENT=$(realpath "${3:?}")
NATIVE=$(realpath "${4:?}")
# The shared test helpers: fail, note, expect_eq, expect_same_bytes.
. "$(dirname "$(realpath "$0")")/../tty/lib.sh" "$NATIVE" "$(realpath "${5:?}")"
TEST_NAME=memevent.cmd
WORK=$(mktemp -d "${TMPDIR:-/tmp}/memroll-memevent.XXXXXX") || exit 1
pcb=${WINEPREFIX:?}/drive_c/PCB
trap cleanup EXIT
[ -e "$pcb" ] && fail "$pcb is there already: the nights need a C:\\PCB of their own"
trap 'rm -rf "$pcb"; cleanup' EXIT

printf "yesterday's bulletin\r\n" >"$WORK/old"
"$MKUSERS" "$(dirname "$0")/../../examples/sample-users.txt" "$WORK/sample" || fail "mkusers failed"
# The long nights' USERS file: 8,000 records, three in four at level 20 and
# current or expired whatever the date, so that the new bulletin outgrows
# memroll's 64 KiB output buffer early on; then 5,000,000 empty ones, a hole
# of the file that takes memroll about a second under wine; then the sample.
head=8000 hole=5000000
for ((i = 0; i < head; i++)); do
    printf 'Member %d | %d | %s\n' "$i" $((i % 4 == 3 ? 10 : 20)) "$([ $((i % 3)) = 0 ] && echo 781231 || echo 000000)"
done >"$WORK/long.txt"
"$MKUSERS" "$WORK/long.txt" "$WORK/long" || fail "mkusers failed"
truncate -s $(((head + hole) * 400)) "$WORK/long"
cat "$WORK/sample" >>"$WORK/long"
(cd "$WORK" && setsid -w "$NATIVE" long twin 20 </dev/null >/dev/null 2>&1) || fail "the Linux build failed on the long USERS file"

# The date of the time given as %DATE% may give it, in the usual orders,
# its day and month with or without a leading zero (wine's says 1/1/2027).
dates_of() {
    local f
    for f in %m/%d/%Y %-m/%-d/%Y %d/%m/%Y %-d/%-m/%Y %Y-%m-%d %d.%m.%Y %-d.%-m.%Y %Y/%m/%d; do
        date -d "@$1" +"$f"
    done
}

# grown: a file of the bulletin's folder has 4 KB or more, so memroll is
# reading the USERS file and writing a bulletin.
grown() {
    [ -n "$(find "$pcb/GEN" -maxdepth 1 -type f -size +4095c)" ]
}

# what | log line after the date ("" for a good night) | USERS | memroll line's " 20 <NUL" becomes |
# the host mid-run | exit code | the start of memroll's reason line in the log
nights=(
    "a good night, a caller looking while it runs||long||look|0|"
    "no USERS file, after a night cut short|exit code 1: the USERS file|none, new left|||1|memroll: C:\\PCB\\MAIN\\USERS: "
    "level 0|exit code 3: the security level|sample| 0 <NUL||3|memroll: 0: Reads as security level 0"
    "a title file that is not there|exit code 4: the title file|sample| 20 C:\\PCB\\GEN\\THANKS.TTL <NUL||4|memroll: C:\\PCB\\GEN\\THANKS.TTL: "
    "the USERS file cut short while memroll reads it|exit code 1: the USERS file|long||cut|1|memroll: C:\\PCB\\MAIN\\USERS: File ended early (it shrank during the run)"
    "the memroll line lost its level|exit code 99: an argument is missing|sample| <NUL||99|"
    "no memroll.exe where the file looks|not started: no C:\\PCB\\BIN\\memroll.exe|sample, no exe|||9009|"
)
for night in "${nights[@]}"; do
    IFS='|' read -r what logged users edit host code reason <<<"$night"
    rm -rf "$pcb"
    mkdir -p "$pcb/BIN" "$pcb/MAIN" "$pcb/GEN"
    [[ $users = *"no exe"* ]] || cp "$EXE" "$pcb/BIN/memroll.exe"
    case $users in
    long) cp --sparse=always "$WORK/long" "$pcb/MAIN/USERS" ;;
    sample*) cp "$WORK/sample" "$pcb/MAIN/USERS" ;;
    esac
    [[ $users = *"new left"* ]] && printf 'half a bulletin' >"$pcb/GEN/MEMROLL.\$\$\$"
    cp "$WORK/old" "$pcb/GEN/THANKS"
    cp "$EVENT" "$pcb/BIN/memevent.cmd"
    if [ -n "$edit" ]; then
        line=$(grep -n '^"C:\\PCB\\BIN\\memroll.exe" .* 20 <NUL ' "$pcb/BIN/memevent.cmd" | cut -d: -f1)
        [ -n "$line" ] || fail "$what: no memroll line with level 20 and <NUL in $EVENT"
        EDIT=$edit perl -i -pe 's/ 20 <NUL / $ENV{EDIT} /g if $. == '"$line" "$pcb/BIN/memevent.cmd"
    fi

    began=$(date +%s)
    setsid -w "$WINE" cmd /c 'C:\PCB\BIN\memevent.cmd' </dev/null >"$WORK/out" 2>"$WORK/err" &
    pid=$!
    if [ -n "$host" ]; then
        # On the condition, not on a time: polled until the bulletin grows
        # or the night ends.
        until grown; do
            kill -0 $pid 2>/dev/null || fail "$what: the night ended before a bulletin grew to 4 KB"
            sleep 0.01
        done
        case $host in
        look) cp "$pcb/GEN/THANKS" "$WORK/seen" ;;
        cut) truncate -s $(((head + hole / 2) * 400)) "$pcb/MAIN/USERS" ;;
        esac
    fi
    wait $pid
    rc=$?
    # wine's exit status keeps the low 8 bits of cmd's code (9009 is 49).
    expect_eq "$what: exit code" $((code % 256)) "$rc"
    if [ "$host" = look ]; then
        expect_same_bytes "$what: the bulletin callers saw while memroll ran" "$WORK/old" "$WORK/seen"
    fi
    expect_eq "$what: what the bulletin's folder holds (no new bulletin left)" THANKS "$(ls -A "$pcb/GEN")"
    if [ -z "$logged" ]; then
        [ -e "$pcb/MEMROLL.LOG" ] && fail "$what: a log after a good night: $(cat "$pcb/MEMROLL.LOG")"
        expect_same_bytes "$what: the bulletin against the Linux build's" "$WORK/twin" "$pcb/GEN/THANKS"
        note "$what: the Linux build's bulletin took the old one's place${host:+, which callers saw meanwhile}"
        continue
    fi
    expect_same_bytes "$what: the old bulletin" "$WORK/old" "$pcb/GEN/THANKS"
    first=$(head -n 1 "$pcb/MEMROLL.LOG" 2>/dev/null | tr -d '\r')
    [[ $first = *" memroll: $logged" ]] || fail "$what: the log's first line is [$first], not the date and memroll: $logged"
    # The day the night began or the day it ended, for one past midnight.
    dated=no
    while read -r d; do [[ $first = "$d "* ]] && dated=yes; done < <(dates_of "$began"; dates_of "$(date +%s)")
    expect_eq "$what: the log's first line [$first] starts with the night's date" yes $dated
    if [ -n "$reason" ]; then
        second=$(sed -n 2p "$pcb/MEMROLL.LOG" | tr -d '\r')
        [[ $second = "$reason"* ]] || fail "$what: the log's second line is [$second], not memroll's reason [$reason...]"
    fi
    note "$what: exit $code, the old bulletin kept, the log dated${reason:+, with the reason}"
done
echo "PASS ($TEST_NAME): ${#nights[@]} nights"
