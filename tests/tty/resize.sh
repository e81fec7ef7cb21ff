#!/bin/bash
# The terminal resized during a run: the cursor saved at the start no longer
# marks the same place, so the run leaves the cursor where leaving the
# alternate screen puts it, as a program that only enters and leaves the
# alternate screen around the same resize leaves it. The shell's next lines
# then follow the earlier ones instead of overwriting them.
. "$(dirname "$0")/lib.sh"
tty_begin

# 20,000 subscribers of level 20: a bulletin of some 600 KiB, far more than
# the program queues and a pipe holds, so that a run writing it to a FIFO
# whose reader waits cannot end before the reader reads.
[ -x "$MKUSERS" ] || fail "no mkusers binary at '$MKUSERS'"
for i in $(seq 10000 29999); do printf 'SUBSCRIBER NUMBER %s | 20 | 000000\n' "$i"; done >"$WORK/many.txt"
"$MKUSERS" "$WORK/many.txt" "$WORK/many.users" || fail "mkusers failed"
mkfifo "$WORK/bulletin.fifo"

# resize COLUMNS ROWS: resizes the window, and waits until its terminal has
# the size too (which sends SIGWINCH): tmux sets it a moment after its own.
resize() {
    SIZE="$2 $1"
    tm resize-window -t "$PANE" -x "$1" -y "$2"
    wait_until "the terminal resized to $1x$2" eval '[ "$(stty -F "$PANE_TTY" size)" = "$SIZE" ]'
}

# scene | columns and rows to resize to: narrower than the cursor's column, so
# that its row wraps (tmux reflows it), and taller, so that rows come back
# from the history
cases=(
    "SCENE_MID|20|25"
    "SCENE_BOTTOM|80|30"
)
for c in "${cases[@]}"; do
    IFS='|' read -r scene columns rows <<<"$c"
    what="resized to ${columns}x$rows during a run from $scene"

    # The reference: the alternate screen entered, the resize, and left.
    tm clear-history -t "$PANE"
    stage_begin "${!scene}" "printf '\\033[?1049h'; tmux -L \"$SOCK\" wait-for resized; printf '\\033[?1049l'"
    wait_until "$what: the reference on the alternate screen" alternate_is 1
    resize "$columns" "$rows"
    tm wait-for -S resized
    stage_end
    REF_TEXT=$AFTER_TEXT
    REF_CURSOR=$AFTER_CURSOR
    resize 80 25

    # The run, its bulletin read only after the resize.
    rm -f "$WORK/read.bul"
    (exec 4<"$WORK/bulletin.fifo" && tm wait-for read && cat <&4 >"$WORK/read.bul") </dev/null >/dev/null 2>&1 &
    reader=$!
    trap 'kill "$reader" 2>/dev/null; cleanup' EXIT
    tm clear-history -t "$PANE"
    stage_begin "${!scene}" "\"$MEMROLL\" \"$WORK/many.users\" \"$WORK/bulletin.fifo\" 20"
    expect_banner "$what"
    resize "$columns" "$rows"
    tm wait-for -S read
    WAIT_FOR=60 stage_end
    wait "$reader"
    expect_eq "$what: exit code" 0 "$RC"
    [ -s "$WORK/read.bul" ] || fail "$what: no bulletin came through the FIFO"
    expect_screen "$what: screen afterwards, against the reference" "$REF_TEXT" "$AFTER_TEXT"
    expect_eq "$what: cursor and alternate screen afterwards, against the reference" "$REF_CURSOR" "$AFTER_CURSOR"
    resize 80 25
    note "$what: screen and cursor as leaving the alternate screen leaves them"
done
