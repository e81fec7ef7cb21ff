#!/bin/bash
# The help screen on a terminal: each text at its row and column, the cursor
# waiting after "Any key...", exit code 99 after one key of any kind (Ctrl-C
# too), the rest of a key of several bytes kept from the shell, and the
# screen, cursor and terminal modes put back.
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
