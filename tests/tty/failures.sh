#!/bin/bash
# Failure exits on a terminal: whether the program failed before drawing
# anything (exit codes 1 to 3) or after it had cleared the screen (4 and 5,
# and a bulletin write refused by the file-size limit),
# the screen afterwards is the one from before, the alternate screen is off,
# and the message stands at the old cursor, with the cursor at the start of
# the next row. Before drawing, the terminal is sent nothing but the message,
# cursor questions and moves apart (where the message lands is checked on the
# screen), so the screen does not flicker.
. "$(dirname "$0")/lib.sh"
tty_begin

small_users "$WORK/small.users"
printf 'A title of our own\n' >"$WORK/title.txt"
# 300 subscribers of level 20: a bulletin of several KiB.
for i in $(seq 100 399); do printf 'SUBSCRIBER NUMBER %s | 20 | 000000\n' "$i"; done >"$WORK/many.txt"
"$MKUSERS" "$WORK/many.txt" "$WORK/many.users" || fail "mkusers failed"

# exit code | drawn before it fails | limits | arguments | message
cases=(
    "1|no||nothing.users b1.bul 20|Users file does not exist"
    "2|no||small.users no-such-dir/b2.bul 20|Bulletin file can  not be created"
    "3|no||small.users b3.bul abc|Must have a Security Level > 0"
    "4|yes||small.users b4.bul 20 no-such.title|Title file does not exist"
    "5|yes||small.users b5.bul 20 title.txt no-such.caption|Caption file does not exist"
    "2|yes|ulimit -f 1|many.users b6.bul 20|Bulletin file can not be written"
)
for c in "${cases[@]}"; do
    IFS='|' read -r code drawn limits args message <<<"$c"
    what="exit code $code${limits:+ under $limits}"
    stage_begin "$SCENE_MID" "cd \"$WORK\" && ${limits:+$limits && }\"$MEMROLL\" $args"
    stage_end
    expect_eq "$what: exit code" "$code" "$RC"
    expect_message_at_cursor "$what" "$message"
    expect_eq "$what: terminal modes" yes "$MODES_KEPT"
    if [ "$drawn" = no ]; then
        stage_stream
        # The terminal's line discipline adds a CR before each LF.
        perl -0777 -pe 's/\e\[6n|\e\[[0-9;]*H//g; s/\r\r\n/\r\n/g' "$STREAM" >"$WORK/sent"
        printf '%s\r\n' "$message" >"$WORK/message"
        expect_same_bytes "$what: what the terminal was sent" "$WORK/message" "$WORK/sent"
    fi
    note "$what: screen as before, \"$message\" at the old cursor"
done
