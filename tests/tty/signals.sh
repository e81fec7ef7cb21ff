#!/bin/bash
# Signals sent to the program during a run or on the help screen. It puts the
# terminal back itself (screen, cursor, and the help screen's raw modes): the
# command runs in a subshell without job control, so no shell repairs the
# terminal for it. A deadly signal then ends it with that signal's status; a
# stop and continue on the help screen brings the help screen back, still
# taking any key.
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
        # No core file from SIGQUIT.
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

# signal | screen | exit status
cases=(
    "TERM|run|143"
    "TERM|help|143"
    "HUP|help|129"
    "QUIT|run|131"
)
for c in "${cases[@]}"; do
    IFS='|' read -r sig screen status <<<"$c"
    what="SIG$sig on the $screen screen"
    start "$what" "$screen"
    kill -s "$sig" "$PID"
    stage_end
    expect_eq "$what: exit status" "$status" "$RC"
    expect_restored "$what"
    expect_eq "$what: terminal modes put back" yes "$MODES_KEPT"
    note "$what: terminal put back, status $status"
done

# Standard output's reader goes away mid-run: progress stops there, the run
# goes on to its end and puts the terminal back.
what="a closed standard output during a run"
sparse_users "$WORK/long.users" 40M
stage_begin "$SCENE_MID" "set -o pipefail; cd \"$WORK\" && \"$MEMROLL\" long.users b.bul 20 | head -c 1 >/dev/null"
stage_end
expect_eq "$what: exit status" 0 "$RC"
expect_restored "$what"
expect_eq "$what: terminal modes put back" yes "$MODES_KEPT"
note "$what: run completed, terminal put back, status 0"

# A stop on the help screen (SIGTSTP from kill: Ctrl-Z itself is just a key
# there) gives the terminal back while stopped; on continue the help screen
# is back in raw mode and a key ends it as before.
what="SIGTSTP and SIGCONT on the help screen"
start "$what" help
kill -s TSTP "$PID"
stopped_and_put_back() {
    [ "$(ps -o stat= -p "$PID" | cut -c1)" = T ] && alternate_is 0 && tty_modes_are icanon echo isig
}
wait_until "$what: stopped, the normal screen and modes back" stopped_and_put_back
expect_screen "$what: screen while stopped" "$BEFORE_TEXT" "$(pane_text)"
expect_eq "$what: cursor while stopped" "${BEFORE_CURSOR%,*},0" "$(pane_cursor)"
kill -s CONT "$PID"
wait_until "$what: the help screen again, raw" help_is_up
tm send-keys -t "$PANE" C-c
stage_end
expect_eq "$what: exit status" 99 "$RC"
expect_restored "$what"
expect_eq "$what: terminal modes put back" yes "$MODES_KEPT"
note "$what: put back while stopped, help screen and raw key after continue"
