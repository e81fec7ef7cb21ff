#!/bin/bash
# The Windows console, read back cell by cell: memroll.exe runs under wine in
# the console of wincon.exe, which wine backs with a tmux pane (a private
# server, no display), and wincon.exe reports every screen it read; this
# suite compares them with the screens expected.
#
#   suite.sh WINE MEMROLL_EXE WINCON_EXE NATIVE_MEMROLL MKUSERS
#
# WINEPREFIX and the rest of wine's set-up come from the caller. NATIVE_MEMROLL
# is the Linux build, whose standard output a redirected run must match byte
# for byte. Every wait is on a condition, bounded. KEEP_WORK=1 keeps the
# reports and files of the cases.
WINE=${1:?usage: suite.sh WINE MEMROLL_EXE WINCON_EXE NATIVE_MEMROLL MKUSERS}
EXE=${2:?}
WINCON=${3:?}
NATIVE=${4:?}
. "$(dirname "$0")/../tty/lib.sh" "$EXE" "${5:?}"
TEST_NAME=wincon
# There is no pane of the program's own to show on a failure.
fail() {
    echo "FAIL ($TEST_NAME): $*" >&2
    exit 1
}
SCREENS=$(dirname "$0")/screens.pl
CASE_WAIT=${CASE_WAIT:-120}   # seconds one case may take under wine

for tool in tmux perl "$WINE"; do
    command -v "$tool" >/dev/null || { echo "FAIL ($TEST_NAME): $tool is missing" >&2; exit 1; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/memroll-wincon.XXXXXX") || exit 1
export TMUX_TMPDIR=$WORK
SOCK=memroll-wincon-$$
unset TMUX TMUX_PANE
wincon_cleanup() {
    tm kill-server 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] && { echo "kept $WORK"; return; }
    rm -rf "$WORK"
}
trap wincon_cleanup EXIT

# A server that outlives the cases, kept by a detached session of its own.
tm new-session -d -s keep -x 80 -y 25 "tmux -L $SOCK wait-for never" \; set -g status off \
    \; set -g remain-on-exit off || fail "tmux could not start"

# run_case NAME WxH WINCON_ARG... -- ARG...: runs wincon.exe in a pane of
# that size, which runs memroll.exe with ARG...; REPORT names its report.
CASE=0
run_case() {
    local name=$1 size=$2
    shift 2
    CASE=$((CASE + 1))
    REPORT=$WORK/case-$CASE.report
    WHAT=$name
    local args=() a
    for a in "$@"; do
        [ "$a" = -- ] && { args+=(-- "$EXE"); continue; }
        args+=("$a")
    done
    local command
    command="env TERM=xterm-256color $(printf '%q ' "$WINE" "$WINCON" "$REPORT" "${args[@]}")"
    command+=" 2>$WORK/case-$CASE.err; tmux -L $SOCK wait-for -S case-$CASE"
    tm new-session -d -s "case-$CASE" -x "${size%x*}" -y "${size#*x}" "$command" ||
        fail "$WHAT: tmux could not start the case"
    timeout "$CASE_WAIT" tmux -L "$SOCK" wait-for "case-$CASE" ||
        fail "$WHAT: gave up after $CASE_WAIT s waiting for wincon.exe to end"
    [ -s "$REPORT" ] || fail "$WHAT: wincon.exe wrote no report: $(cat "$WORK/case-$CASE.err")"
}

screens() {
    perl "$SCREENS" "$REPORT" "$@" || fail "$WHAT: the report cannot be read"
}

expect_exit() {
    expect_eq "$WHAT: exit code" "$1" "$(screens exit)"
}

# Every cell, colour and the cursor as before the run.
expect_put_back() {
    expect_screen "$WHAT: every cell afterwards" "$(screens whole before)" "$(screens whole after)"
    note "$WHAT: every cell, colour and the cursor as before"
}

# expect_drawn NAME TEXT X,Y: the screen NAME shows TEXT, every cell of the
# program's 80 x 25 in the current colour, the cursor at X,Y, and nothing
# outside it touched.
expect_drawn() {
    local name=$1 text=$2 cursor=$3
    expect_screen "$WHAT: the $name screen" "$text" "$(screens text "$name")"
    expect_screen "$WHAT: colours of the $name screen" "$(printf '1e*80\n%.0s' {1..25})" \
        "$(screens colours "$name")"
    expect_eq "$WHAT: the cursor at the $name screen" "$cursor" "$(screens cursor "$name")"
    expect_screen "$WHAT: cells outside 80 x 25 at the $name screen" "$(screens outside before)" \
        "$(screens outside "$name")"
}

# expect_during DRAWN MIN_PHASES: every screen seen during the run is the one
# before, or a cleared one with part or all of DRAWN, and nothing outside
# 80 x 25 changed; at least one showed all of it, and the spinner cell took
# at least MIN_PHASES different characters.
expect_during() {
    local drawn=$1 min=$2
    printf '%s\n' "$drawn" >"$WORK/drawn"
    expect_eq "$WHAT: distinct screens during the run left unchecked" 0 "$(screens unkept)"
    local out last
    out=$(screens during "$WORK/drawn")
    last=$(tail -n 1 <<<"$out")
    if [ "$out" != "$last" ]; then
        echo "$out" | head -n 60 >&2
        fail "$WHAT: something else was drawn during the run"
    fi
    local complete phases
    read -r _ complete _ phases <<<"$last"
    [ "$complete" -ge 1 ] || fail "$WHAT: no screen during the run showed all that is drawn ($last)"
    [ "${#phases}" -ge "$min" ] ||
        fail "$WHAT: the spinner showed only '$phases' during the run, fewer than $min characters"
    note "$WHAT: nothing else drawn during the run${phases:+, the spinner showing '$phases'}"
}

# A cleared screen.
NOTHING=$(render_screen)

# USERS files of empty records, sparse: 5,000,000 (a scan of about a second
# under wine) and, for the runs that watch the spinner, 15,000,002 (ending on
# phase '/'); and seven real ones (ending on '-').
truncate -s $((5000000 * 400)) "$WORK/big.users"
RECORDS=15000002
truncate -s $((RECORDS * 400)) "$WORK/long.users"
small_users "$WORK/small.users"
printf 'A title\n' >"$WORK/title"
# A caption whose copy takes a good while (about 0.3 s under wine), so that
# wincon.exe can stop memroll in it: 128 MiB of NULs, then its text.
truncate -s $((128 << 20)) "$WORK/caption"
printf 'The caption' >>"$WORK/caption"

# native ARG...: the Linux build's standard output for the same arguments,
# with no terminal, in $WORK/native.out.
native() {
    setsid -w "$NATIVE" "$@" <"${NATIVE_STDIN:-/dev/null}" >"$WORK/native.out" 2>/dev/null
}

# head_size USERS: HEAD, the size of the bulletin from USERS before its
# caption, as the Linux build leaves it when the caption is missing (exit 5).
head_size() {
    rm -f "$WORK/head.bul"
    setsid -w "$NATIVE" "$1" "$WORK/head.bul" 20 "$WORK/title" "$WORK/none" </dev/null >/dev/null 2>&1
    local code=$?
    [ $code = 5 ] || fail "the Linux build, given a missing caption, ended with $code, not 5"
    HEAD=$(stat -c %s "$WORK/head.bul")
}

# expect_held BULLETIN: wincon.exe stopped memroll once the bulletin had grown
# past its head, so in the caption copy, after the last spinner step, and
# before the bulletin was whole, so before the screen was put back.
expect_held() {
    local held
    held=$(screens held)
    [ "$held" -ge 0 ] 2>/dev/null || fail "$WHAT: memroll ended before wincon.exe saw the bulletin grow"
    [ "$held" -lt "$(stat -c %s "$1")" ] ||
        fail "$WHAT: memroll was held only once the bulletin was whole ($held bytes); a longer caption is needed"
}

# --- The help screen: a key and Ctrl-C both end the wait.
for how in key-on ctrl-c-on; do
    run_case "help screen, ended by ${how%-on}" 80x25 --$how "Any key..." --
    expect_exit 99
    expect_drawn trigger "$(help_screen)" 11,23
    note "$WHAT: every row, column and colour of the help screen, the cursor at 11,23"
    expect_put_back
done

# --- A normal run: in an 80 x 25 window, a larger one, and a window scrolled
# down a taller buffer. The screen is read with memroll held in its caption
# copy, after the last spinner step.
phases='|/-\'
last=${phases:$(((RECORDS - 1) % 4)):1}
head_size "$WORK/long.users"
# name | pane | wincon options
runs=(
    "run in 80 x 25|80x25|"
    "run in 120 x 40|120x40|"
    "run in a window at row 101 of 200|80x25|--buffer 80x200 --window 101"
)
for r in "${runs[@]}"; do
    IFS='|' read -r name pane options <<<"$r"
    rm -f "$WORK/long.bul"
    # shellcheck disable=SC2086
    run_case "$name" "$pane" $options --hold-when "$WORK/long.bul:$HEAD" -- "$WORK/long.users" "$WORK/long.bul" \
        20 "$WORK/title" "$WORK/caption"
    expect_exit 0
    expect_held "$WORK/long.bul"
    expect_during "$(banner_screen)" 3
    expect_drawn caption "$(banner_screen "$last")" 13,8
    note "$WHAT: the banner where it belongs and the last record's phase '$last' drawn"
    expect_put_back
    [ "$(tail -c 11 "$WORK/long.bul")" = "The caption" ] || fail "$WHAT: the bulletin does not end with the caption"
done

# --- Failures: the screen is left as it stands, the message at the cursor.
# name | code | message | arguments | where the message goes | cursor after
failures=(
    "missing USERS file|1|Users file does not exist|$WORK/none $WORK/f.bul 20|before 23 25|1,24"
    "bulletin in a missing folder|2|Bulletin file can  not be created|$WORK/small.users $WORK/none/f.bul 20|before 23 25|1,24"
    "level 0|3|Must have a Security Level > 0|$WORK/small.users $WORK/f.bul abc|before 23 25|1,24"
    "missing title file|4|Title file does not exist|$WORK/small.users $WORK/f.bul 20 $WORK/none|clear 1 1|1,2"
    "missing caption file|5|Caption file does not exist|$WORK/small.users $WORK/f.bul 20 $WORK/title $WORK/none|banner 8 13|1,9"
    "failed write|2|Bulletin file can not be written|$WORK/small.users /dev/full 20|banner 8 13|1,9"
)
for f in "${failures[@]}"; do
    IFS='|' read -r name code message arguments where cursor <<<"$f"
    # shellcheck disable=SC2086
    run_case "$name" 80x25 -- $arguments
    expect_exit "$code"
    read -r on row col <<<"$where"
    case $on in
    before)
        expect_screen "$WHAT: every cell afterwards" "$(screens whole before "$cursor" "$row" "$col" "$message")" \
            "$(screens whole after)"
        ;;
    clear) expect_drawn after "$(render_screen "$row $col $message")" "$cursor" ;;
    banner) expect_drawn after "$(banner_screen - "$row $col $message")" "$cursor" ;;
    esac
    note "$WHAT: exit $code, '$message' at column $col of row $row of the screen as it stood"
done

# --- Ctrl-C during the scan puts the screen and cursor back (the exit status
# after it is wine's own).
run_case "Ctrl-C during a run" 80x25 --ctrl-c-on "$TITLE_TEXT" -- "$WORK/big.users" "$WORK/big.bul" 20
expect_put_back

# --- Standard output elsewhere: the screen is cleared and put back, nothing is
# drawn and the cursor never goes to the spinner; a file gets exactly what the
# Linux build writes.
native "$WORK/big.users" "$WORK/native.bul" 20
for target in file NUL; do
    out=$WORK/stdout.$target
    [ $target = NUL ] && out=NUL
    run_case "standard output to $target" 80x25 --stdout "$out" -- "$WORK/big.users" "$WORK/big.bul" 20
    expect_exit 0
    expect_during "$NOTHING" 0
    expect_eq "$WHAT: cursors seen during the run" "1,1 25,23" "$(screens cursors)"
    expect_put_back
    if [ $target = file ]; then
        expect_same_bytes "$WHAT: standard output against the Linux build's" "$WORK/native.out" "$out"
        note "$WHAT: the file holds the Linux build's bytes"
    fi
done

# Ctrl-C raised with memroll held in its caption copy, so while the whole
# run's output is still buffered (it is written after the bulletin is whole):
# it is written out before the process ends, and the bulletin stays short.
rm -f "$WORK/big.bul"
head_size "$WORK/big.users"
run_case "Ctrl-C with standard output to a file" 80x25 --stdout "$WORK/stdout.ctrl-c" \
    --hold-when "$WORK/big.bul:$HEAD" --ctrl-c-at-caption -- \
    "$WORK/big.users" "$WORK/big.bul" 20 "$WORK/title" "$WORK/caption"
expect_held "$WORK/big.bul"
[ "$(stat -c %s "$WORK/big.bul")" -lt $((HEAD + $(stat -c %s "$WORK/caption"))) ] ||
    fail "$WHAT: the run went on to its end: Ctrl-C came only after standard output was written"
expect_put_back
expect_same_bytes "$WHAT: what was written before Ctrl-C" "$WORK/native.out" "$WORK/stdout.ctrl-c"
note "$WHAT: everything written before Ctrl-C reached the file"

# --- No console at all: nothing on the screen is touched; the help screen
# reads its key from standard input.
# name | standard input | left unread | arguments
detached=(
    "help screen with no console|xy|y|"
    "help screen with no console, input at its end|||"
    "run with no console|xy|xy|$WORK/small.users $WORK/d.bul 20"
)
for d in "${detached[@]}"; do
    IFS='|' read -r name input unread arguments <<<"$d"
    # shellcheck disable=SC2086
    run_case "$name" 80x25 --detached --stdin "$input" --stdout "$WORK/detached.out" -- $arguments
    if [ -z "$arguments" ]; then
        expect_exit 99
    else
        expect_exit 0
    fi
    expect_eq "$WHAT: screens changed during the run" 0 "$(screens changed)"
    expect_eq "$WHAT: distinct screens during the run left unchecked" 0 "$(screens unkept)"
    expect_eq "$WHAT: standard input left unread" "$unread" "$(screens unread)"
    expect_put_back
    printf '%s' "$input" >"$WORK/stdin"
    # shellcheck disable=SC2086
    NATIVE_STDIN=$WORK/stdin native $arguments
    expect_same_bytes "$WHAT: standard output against the Linux build's" "$WORK/native.out" "$WORK/detached.out"
    note "$WHAT: nothing touched, standard output as on Linux"
done

echo "PASS ($TEST_NAME): $CASE cases"
