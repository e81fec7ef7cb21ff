#!/bin/bash
# Signals sent to the program during a run or on the help screen. It puts the
# terminal back itself (screen, cursor, and the help screen's raw modes): the
# command runs in a subshell without job control, so no shell repairs the
# terminal for it. Every signal whose default action ends the process then
# ends it with that signal's status, unless the caller ignored it; a stop and
# continue on the help screen brings the help screen back, still taking any
# key. Standard output's reader leaving ends nothing: the run completes.
. "$(dirname "$0")/lib.sh"
tty_begin

sparse_users "$WORK/endless.users" 1T

help_is_up() {
    alternate_is 1 && row_is 23 "Any key..." && tty_modes_are -icanon -echo -isig
}

# Starts a staged run or help screen and waits until it is on the screen.
start() {
    local what=$1 screen=$2
    case $screen in
    run)
        # No core files from the signals whose default action dumps one.
        stage_begin "$SCENE_MID" "ulimit -c 0; cd \"$WORK\" && \"$MEMROLL\" endless.users b.bul 20"
        expect_banner "$what"
        ;;
    help)
        stage_begin "$SCENE_MID" "cd \"$WORK\" && \"$MEMROLL\""
        wait_until "$what: the help screen, the terminal in raw mode (-icanon -echo -isig)" help_is_up
        ;;
    esac
    PID=$(memroll_pids)
    [ -n "$PID" ] || fail "$what: no memroll process"
}

# signal (as kill -s names it) | screen. The status is 128 + its number.
cases=(
    "TERM|help"
    "HUP|help"
    "USR1|help"
)
# Every signal whose default action ends the process (KILL and STOP aside,
# which nothing can catch; PIPE and XFSZ are ignored), during a run; of the
# real-time ones the first two, one in the middle and the last two.
fatal=(HUP INT QUIT ILL TRAP ABRT BUS FPE USR1 SEGV USR2 ALRM TERM STKFLT XCPU
    VTALRM PROF IO PWR SYS RTMIN RTMIN+1 RTMIN+8 RTMAX-1 RTMAX)
for sig in "${fatal[@]}"; do
    cases+=("$sig|run")
done
for c in "${cases[@]}"; do
    IFS='|' read -r sig screen <<<"$c"
    number=$(kill -l "$sig") || fail "this shell knows no SIG$sig"
    status=$((128 + number))
    what="SIG$sig on the $screen screen"
    start "$what" "$screen"
    kill -s "$sig" "$PID"
    stage_end
    expect_eq "$what: exit status" "$status" "$RC"
    expect_restored "$what"
    expect_eq "$what: terminal modes put back" yes "$MODES_KEPT"
    note "$what: terminal put back, status $status"
done

# A signal the caller ignores stays ignored: SIGUSR1, sent first, does
# nothing, and the run ends by the SIGTERM sent after it (a pending SIGUSR1
# would be taken first, being the lower number).
what="SIGUSR1 ignored by the caller"
stage_begin "$SCENE_MID" "ulimit -c 0; trap '' USR1; cd \"$WORK\" && \"$MEMROLL\" endless.users b.bul 20"
expect_banner "$what"
PID=$(memroll_pids)
kill -s USR1 "$PID"
kill -s TERM "$PID"
stage_end
expect_eq "$what: exit status (that of SIGTERM)" 143 "$RC"
expect_restored "$what"
note "$what: the run went on until SIGTERM"

# Standard output's reader goes away mid-run: the failed writes stop output
# there, and the run goes on to a complete bulletin, exit 0, the terminal put
# back. 2 GiB of empty records write 5 MiB of spinner steps into the pipe,
# far more than it holds, so head has gone long before the run ends.
what="standard output's reader gone during a run"
sparse_users "$WORK/mid.users" 2G
(cd "$WORK" && setsid -w "$MEMROLL" mid.users ref.bul 20 </dev/null >/dev/null)
expect_eq "$what: exit code of the reference run with no terminal" 0 "$?"
stage_begin "$SCENE_MID" "set -o pipefail; cd \"$WORK\" && \"$MEMROLL\" mid.users pipe.bul 20 | head -c 1 >/dev/null"
WAIT_FOR=120 stage_end
expect_eq "$what: exit status" 0 "$RC"
expect_restored "$what"
expect_eq "$what: terminal modes put back" yes "$MODES_KEPT"
expect_same_bytes "$what: bulletin against the run with no terminal" "$WORK/ref.bul" "$WORK/pipe.bul"
note "$what: run completed, exit 0, terminal put back"

# A stop on the help screen (SIGTSTP from kill: Ctrl-Z itself is just a key
# there) gives the terminal back while stopped; on continue the help screen
# is back in raw mode and a key ends it as before. Twice: the raw mode taken
# back is given back at the next stop too.
what="SIGTSTP and SIGCONT on the help screen"
start "$what" help
stopped_and_put_back() {
    [ "$(ps -o stat= -p "$PID" | cut -c1)" = T ] && alternate_is 0 && tty_modes_are icanon echo isig
}
for stop in first second; do
    kill -s TSTP "$PID"
    wait_until "$what: stopped the $stop time, the normal screen and modes back" stopped_and_put_back
    expect_screen "$what: screen while stopped the $stop time" "$BEFORE_TEXT" "$(pane_text)"
    expect_eq "$what: cursor while stopped the $stop time" "${BEFORE_CURSOR%,*},0" "$(pane_cursor)"
    kill -s CONT "$PID"
    wait_until "$what: the help screen again, raw, after the $stop stop" help_is_up
done
tm send-keys -t "$PANE" C-c
stage_end
expect_eq "$what: exit status" 99 "$RC"
expect_restored "$what"
expect_eq "$what: terminal modes put back" yes "$MODES_KEPT"
note "$what: put back while stopped, help screen and raw key after each continue"
