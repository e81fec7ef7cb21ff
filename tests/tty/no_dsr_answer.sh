#!/bin/bash
# A terminal that never answers the cursor-position query: a pty made by
# script(1), with nothing on the other side but a file. The run must not
# wait for an answer beyond a moment, and what it sends the terminal must
# hold no text beyond what a run with no terminal writes: replayed on a real
# terminal, it leaves that terminal's screen and cursor as they were.
. "$(dirname "$0")/lib.sh"
command -v script >/dev/null || { echo "FAIL ($TEST_NAME): script(1) is not installed (apt-get install bsdutils)" >&2; exit 1; }
command -v perl >/dev/null || { echo "FAIL ($TEST_NAME): perl is not installed" >&2; exit 1; }
tty_begin

[ -x "$MKUSERS" ] || fail "no mkusers binary at '$MKUSERS'"
printf 'Ada Quillfeather | 20 | 000000\n' >"$WORK/one.txt"
"$MKUSERS" "$WORK/one.txt" "$WORK/one.users" || fail "mkusers failed"
: >"$WORK/none.users"
# script(1)'s input: a FIFO it holds open itself, so that it never reads an
# end of input, which it would pass on to the pty as an end-of-file
# character: input waiting, and no cursor query then.
mkfifo "$WORK/no-input"

# On a terminal the spinner is drawn at most about 30 times a second, so only
# with one record or none is the text the same as in a file.
for users in one.users none.users; do
    what="no answer to the cursor query, $users"
    (cd "$WORK" && setsid -w "$MEMROLL" "$users" ref.bul 20 </dev/null >ref.out)
    expect_eq "$what: exit code with no terminal" 0 "$?"

    start=$(date +%s%N)
    (cd "$WORK" && setsid -w env TERM=xterm-256color \
        timeout 10 script -q -e -f -c "\"$MEMROLL\" $users pty.bul 20" /dev/null <>no-input >pty.out)
    rc=$?
    took_ms=$((($(date +%s%N) - start) / 1000000))
    [ "$rc" -ne 124 ] || fail "$what: still running after 10 s"
    expect_eq "$what: exit code" 0 "$rc"
    [ "$took_ms" -lt 5000 ] || fail "$what: took $took_ms ms"
    grep -q "$(printf '\033\\[6n')" "$WORK/pty.out" || fail "$what: the run never asked where the cursor is"

    # The text, control sequences taken out and the pty's own CR before each
    # CR LF dropped, is what the run with no terminal wrote.
    perl -0777 -pe 's/\e\[[0-9;?]*[\x40-\x7e]//g; s/\r\r\n/\r\n/g' "$WORK/pty.out" >"$WORK/pty.text"
    expect_same_bytes "$what: text sent to the terminal" "$WORK/ref.out" "$WORK/pty.text"

    # Replayed on the pane, without the question this pane would answer.
    perl -0777 -pe 's/\e\[6n//g' "$WORK/pty.out" >"$WORK/replay.out"
    stage_begin "$SCENE_MID" "cat \"$WORK/replay.out\""
    stage_end
    expect_restored "$what: replayed on a terminal"
    note "$what: done in $took_ms ms, nothing added to the screen"
done
