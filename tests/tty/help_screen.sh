#!/bin/bash
# The help screen on a terminal: each text at its row and column, the cursor
# waiting after "Any key...", exit code 99 after one key of any kind (Ctrl-C
# too), the rest of a key of several bytes kept from the shell, and the
# screen, cursor and terminal modes put back. --help and --version alone
# write their text onto the terminal as onto a pipe and wait for no key.
. "$(dirname "$0")/lib.sh"
tty_begin

# The program reads its key in raw mode: no echo, no line editing, no signals.
waiting_for_key() {
    [ "$(pane_text)" = "$(help_screen)" ] && tty_modes_are -icanon -echo -isig
}

# arguments | key (tmux send-keys names; -H: bytes in hex, here the two of
# the UTF-8 letter é)
cases=(
    "|a"
    "USERS|C-c"
    "USERS BULLETIN|Up"
    "USERS BULLETIN|-H c3 a9"
)
for c in "${cases[@]}"; do
    IFS='|' read -r args key <<<"$c"
    what="help screen, arguments [$args], key [$key]"
    stage_begin "$SCENE_MID" "cd \"$WORK\" && \"$MEMROLL\" $args"
    if ! poll_until waiting_for_key; then
        expect_screen "$what" "$(help_screen)" "$(pane_text)"
        fail "$what: gave up waiting for the terminal in raw mode (-icanon -echo -isig): $(stty -F "$PANE_TTY")"
    fi
    expect_eq "$what: cursor while waiting" "11,23,1" "$(pane_cursor)"
    # shellcheck disable=SC2086  # the key names are split on purpose
    tm send-keys -t "$PANE" $key
    stage_end
    expect_eq "$what: exit code" 99 "$RC"
    expect_restored "$what"
    expect_eq "$what: terminal modes put back" yes "$MODES_KEPT"
    expect_eq "$what: input left for the shell" "" "$LEFT"
    [ ! -e "$WORK/BULLETIN" ] || fail "$what: a bulletin file was created"
    note "$what: laid out, exit 99 after one key, all put back"
done

# The terminal is sent the very bytes a pipe gets: no screen saved, cleared
# or queried, nothing but the text, and the shell's prompt follows it.
for word in --help --version; do
    what="memroll $word on the terminal"
    (cd "$WORK" && setsid -w "$MEMROLL" "$word" </dev/null >"$WORK/piped" 2>&1)
    stage_begin "$SCENE_MID" "cd \"$WORK\" && \"$MEMROLL\" $word"
    stage_end
    expect_eq "$what: exit code, with no key typed" 0 "$RC"
    expect_eq "$what: terminal modes" yes "$MODES_KEPT"
    stage_stream
    # The terminal's line discipline adds a CR before each LF.
    perl -0777 -pe 's/\r\r\n/\r\n/g' "$STREAM" >"$WORK/sent"
    expect_same_bytes "$what: what the terminal was sent" "$WORK/piped" "$WORK/sent"
    note "$what: its text as through a pipe, exit 0 with no key"
done
