#!/bin/bash
# Ctrl-C and Ctrl-Z in the middle of a run typed at the shell's prompt, with
# the shell's job control doing what it does for a sysop.
. "$(dirname "$0")/lib.sh"
tty_begin

sparse_users "$WORK/endless.users" 1T   # the scan would take many minutes
sparse_users "$WORK/big.users" 8G       # seconds

# The scene and the command line stand as they were, though the shell's
# lines below them may have scrolled them up: the pane's rows down to the
# command line equal as many rows of the screen before, ending at row 23.
expect_scene_kept() {
    local what=$1 line
    line=$(pane_text | grep -n -x -F -- "$(printf '%s\n' "$BEFORE_TEXT" | sed -n 23p)" | tail -1 | cut -d: -f1)
    [ -n "$line" ] || fail "$what: the command line is gone"
    expect_screen "$what: the scene and the command line" \
        "$(printf '%s\n' "$BEFORE_TEXT" | head -23 | tail -n "$line")" "$(pane_text | head -n "$line")"
    BELOW=$(pane_text | tail -n +$((line + 1)))
}

# The normal screen, and the cursor just after a shell prompt.
prompt_back() {
    local col row alt
    IFS=, read -r col row alt <<<"$(pane_cursor)"
    [ "$alt" = 0 ] && [ "$col" = 3 ] && [ "$(pane_text | sed -n "${row}p" | cut -c1)" = '$' ]
}

# Ctrl-C: the terminal is put back and the program dies of SIGINT.
what="Ctrl-C mid-run"
prompt_with_command '$M endless.users ctrl-c.bul 20'
tm send-keys -t "$PANE" Enter
expect_banner "$what"
tm send-keys -t "$PANE" C-c
wait_until "$what: the prompt back on the normal screen" prompt_back
expect_scene_kept "$what"
! printf '%s\n' "$BELOW" | grep -q -v -x -e '' -e '\$' || fail "$what: left below the command line: $BELOW"
[ -z "$(memroll_pids)" ] || fail "$what: memroll still runs"
expect_shell_status "$what" 130
note "$what: screen put back, the shell saw SIGINT (130)"

# Ctrl-Z: the job-stopped message on the normal screen, the banner again on
# fg, and at the end the prompt under what the shell wrote meanwhile.
what="Ctrl-Z mid-run, then fg"
command='$M big.users ctrl-z.bul 20'
stopped_at_prompt "$what" "$command"
expect_scene_kept "$what, stopped"
type_line fg
expect_banner "$what: after fg"
WAIT_FOR=120 wait_until "$what: the end of the run" eval 'prompt_back && [ -z "$(memroll_pids)" ]'
expect_scene_kept "$what, ended"
# The shell's own lines, in order, each left whole, then the new prompt with
# the cursor on it.
tail=$(printf '%s\n' "$BELOW" | grep -v -x '' | tail -4)
expected_tail=$(printf '%s\n' "[1]+  Stopped                 $command" '$ fg' "$command" '$')
expect_screen "$what: the last rows" "$expected_tail" "$tail"
IFS=, read -r col row _ <<<"$(pane_cursor)"
expect_eq "$what: cursor on the new prompt" "3,$(pane_text | grep -n -x '\$' | tail -1 | cut -d: -f1)" "$col,$row"
expect_shell_status "$what" 0
[ -s "$WORK/ctrl-z.bul" ] || fail "$what: no bulletin"
note "$what: stopped on the normal screen, banner back on fg, run completed and screen put back"
