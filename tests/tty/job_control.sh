#!/bin/bash
# Runs typed at an interactive shell's prompt and moved around by its job
# control. A run whose process group is not the terminal's foreground group
# leaves the terminal alone: started in the background it is not stopped for
# touching the terminal and writes what a run with no terminal writes; stopped
# and sent on in the background with bg it does not take the screen back,
# and once brought to the foreground with fg it draws the banner again.
. "$(dirname "$0")/lib.sh"
tty_begin

small_users "$WORK/small.users"
sparse_users "$WORK/endless.users" 1T

# The size of the pane's log once everything up to the scene's title is in
# it: what the pane is sent after that starts at this offset.
stream_mark() {
    wait_until "the pane's log of the scene" grep -q -F -- "scene-$STAGE" "$WORK/stream"
    wc -c <"$WORK/stream"
}

# Fails if anything after byte OFFSET of the pane's log is a control
# sequence: the shell itself writes none.
expect_no_escape_after() {
    local what=$1 offset=$2
    if tail -c +$((offset + 1)) "$WORK/stream" | grep -q "$(printf '\033')"; then
        fail "$what: the terminal was sent a control sequence: $(tail -c +$((offset + 1)) "$WORK/stream" | od -c | grep -m1 '033')"
    fi
}

# A background start with its output in a file: it runs to its end, never
# stopped, and the file is what a run with no terminal writes.
what="started in the background"
(cd "$WORK" && setsid -w "$MEMROLL" small.users ref.bul 20 </dev/null >ref.out)
expect_eq "$what: exit code of the run with no terminal" 0 "$?"
prompt_with_command '$M small.users bg.bul 20 > bg.log 2>&1 &'
mark=$(stream_mark)
tm send-keys -t "$PANE" Enter
wait_until "$what: the end of the job" ended_unstopped
type_line 'wait $!; echo "status=$?"'
wait_until "$what: the job's status 0" pane_shows "status=0"
! pane_shows Stopped || fail "$what: the shell reports the job stopped"
alternate_is 0 || fail "$what: the alternate screen is on"
expect_no_escape_after "$what" "$mark"
expect_same_bytes "$what: output against the run with no terminal" "$WORK/ref.out" "$WORK/bg.log"
expect_same_bytes "$what: bulletin against the run with no terminal" "$WORK/ref.bul" "$WORK/bg.bul"
note "$what: ran to its end unstopped, nothing sent to the terminal, output as with no terminal"

# Ctrl-Z, bg, fg. While the job runs on in the background the pane stays
# exactly as the shell left it, until the job has read another 2 GiB.
what="Ctrl-Z, bg, then fg"
command='$M endless.users bg-fg.bul 20'
stopped_at_prompt "$what" "$command"
PID=$(memroll_pids)
mark=$(wc -c <"$WORK/stream")
type_line bg
sent_on() {
    pane_text | grep -q -x -F "[1]+ $command &" && [ "$(pane_text | grep -v -x '' | tail -1)" = '$' ]
}
wait_until "$what: the job sent on in the background, a new prompt" sent_on
read_so_far() {
    sed -n 's/^rchar: //p' "/proc/$PID/io"
}
shown=$(pane_text)
from=$(read_so_far)
left_alone() {
    alternate_is 0 || fail "$what: the job in the background took the alternate screen"
    expect_screen "$what: the pane while the job runs in the background" "$shown" "$(pane_text)"
    [ "$(read_so_far)" -gt $((from + (2 << 30))) ]
}
WAIT_FOR=120 wait_until "$what: the job in the background reading on" left_alone
expect_no_escape_after "$what, in the background" "$mark"
note "$what: in the background the job read on and left the terminal alone"
type_line fg
expect_banner "$what: after fg"
note "$what: banner drawn again in the foreground"
tm send-keys -t "$PANE" C-c
wait_until "$what: the job's end" eval '[ -z "$(memroll_pids)" ] && alternate_is 0'
expect_shell_status "$what" 130
note "$what: ended by Ctrl-C"

# The help screen started with & stops at its read of the key, as any
# program reading the terminal from the background does; once fg brings it
# to the foreground it waits for one key as in any foreground start: the key
# alone ends it, with no Enter after it.
what="help screen started with &, then fg"
prompt_with_command '$M &'
tm send-keys -t "$PANE" Enter
stopped() {
    local pids
    pids=$(memroll_pids)
    [ -n "$pids" ] && [ "$(ps -o stat= -p "$pids" | cut -c1)" = T ]
}
wait_until "$what: the job stopped for its read of the key" stopped
! pane_shows "Any key..." || fail "$what: the help screen was shown from the background"
type_line fg
wait_until "$what: the help screen drawn in the foreground" eval 'pane_shows "Any key..." && alternate_is 1'
tm send-keys -t "$PANE" -l x
wait_until "$what: the end of the help screen after one key" eval '[ -z "$(memroll_pids)" ]'
alternate_is 0 || fail "$what: the alternate screen is on"
expect_shell_status "$what" 99
note "$what: stopped until fg, then the help screen, ended by one key, status 99"
