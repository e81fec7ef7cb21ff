#!/bin/bash
# Standard output is the terminal, but memroll does not draw on it: started
# in the background (with `stty tostop` too), with TERM=dumb, or writing the
# bulletin onto the terminal itself. Then nothing of the banner or the
# spinner is written there, the job is never stopped for writing, the
# messages still reach the terminal, and a bulletin written to the terminal
# stays on its normal screen as `cat` would leave it.
. "$(dirname "$0")/lib.sh"
tty_begin

small_users "$WORK/small.users"
sparse_users "$WORK/big.users" 2G   # 5 million records: the spinner would turn

# The size of the pane's log once everything up to the scene's title is in
# it: what the pane is sent after that starts at this offset.
stream_mark() {
    wait_until "the pane's log of the scene" grep -q -F -- "scene-$STAGE" "$WORK/stream"
    wc -c <"$WORK/stream"
}

# Sets SENT to what the pane was sent after byte OFFSET of its log, once the
# shell has printed MARKER after the command.
sent_after() {
    local offset=$1 marker=$2
    wait_until "the pane's log up to $marker" grep -q -F -- "$marker" "$WORK/stream"
    SENT=$(tail -c +$((offset + 1)) "$WORK/stream")
}

# Fails if the bytes hold any of the banner's text or a spinner character
# (the commands here are written without any).
expect_no_screen_text() {
    local what=$1 bytes=$2
    case $bytes in
    *"$TITLE_TEXT"* | *"$NOTICE_TEXT"*) fail "$what: the banner was written to the terminal" ;;
    *['|/\']*) fail "$what: a spinner character was written to the terminal: $(printf '%s' "$bytes" | od -c | head -5)" ;;
    esac
    case $bytes in
    *-*) fail "$what: a spinner character was written to the terminal: $(printf '%s' "$bytes" | od -c | head -5)" ;;
    esac
}

# Started in the background under `stty tostop`, standard output the
# terminal: the job runs to its end unstopped, writing nothing there on
# success and the message on failure.
# arguments | exit code | message on the terminal
cases=(
    "big.users bgok.bul 20|0|"
    "nosuch.users bgfail.bul 20|1|Users file does not exist"
)
for c in "${cases[@]}"; do
    IFS='|' read -r args code message <<<"$c"
    what="started with & under stty tostop, exit code $code"
    type_line 'stty tostop'
    prompt_with_command "\$M $args & wait \$!; echo \"status=\$?\""
    mark=$(stream_mark)
    tm send-keys -t "$PANE" Enter
    WAIT_FOR=60 wait_until "$what: the end of the job" ended_unstopped
    ! pane_shows Stopped || fail "$what: the shell reports the job stopped"
    sent_after "$mark" "status=$code"
    expect_no_screen_text "$what" "${SENT//$message/}"
    if [ -n "$message" ]; then
        pane_text | grep -q -x -F -- "$message" || fail "$what: the message is not on a row of its own"
    fi
    type_line 'stty -tostop'
    note "$what: unstopped, no banner or spinner${message:+, the message shown}"
done

# In the foreground with TERM=dumb: nothing drawn, nothing written.
what="TERM=dumb in the foreground"
prompt_with_command 'TERM=dumb $M big.users dumb.bul 20; echo "status=$?"'
mark=$(stream_mark)
tm send-keys -t "$PANE" Enter
WAIT_FOR=60 wait_until "$what: the end of the run" eval '[ -z "$(memroll_pids)" ] && pane_shows "status=0"'
sent_after "$mark" "status=0"
expect_no_screen_text "$what" "$SENT"
note "$what: no banner or spinner on the terminal"

# The bulletin written to the terminal itself: the pane afterwards is the one
# `cat` of the same bulletin leaves, on the normal screen.
(cd "$WORK" && setsid -w "$MEMROLL" small.users ref.bul 20 </dev/null >/dev/null)
expect_eq "the reference bulletin's exit code" 0 "$?"
stage_begin "$SCENE_MID" "cat \"$WORK/ref.bul\""
stage_end
CAT_TEXT=$AFTER_TEXT
CAT_CURSOR=$AFTER_CURSOR
for bulletin in /dev/tty /dev/stdout; do
    what="bulletin $bulletin on the terminal"
    stage_begin "$SCENE_MID" "cd \"$WORK\" && \"$MEMROLL\" small.users $bulletin 20"
    stage_end
    expect_eq "$what: exit code" 0 "$RC"
    expect_screen "$what: the pane against cat of the bulletin" "$CAT_TEXT" "$AFTER_TEXT"
    expect_eq "$what: cursor against cat of the bulletin" "$CAT_CURSOR" "$AFTER_CURSOR"
    stage_stream
    ! grep -q -F "$(printf '\033[?1049h')" "$STREAM" || fail "$what: the alternate screen was entered"
    note "$what: shown on the normal screen as cat shows it"
done
