#!/bin/bash
# A normal run on a terminal: the banner and spinner stand where they belong
# while the scan runs, the spinner visibly turns, it shows the last record's phase when the
# scan ends (though a terminal is sent only about 30 steps a second), and
# afterwards the screen and cursor are exactly as they were, with the
# alternate screen off.
. "$(dirname "$0")/lib.sh"
tty_begin

sparse_users "$WORK/big.users" 8G    # 21 million empty records: seconds
small_users "$WORK/small.users"

# Samples the spinner cell (column 12 of row 8) into SEEN, the phases seen so
# far; true once at least three different ones have shown.
SEEN=
spinner_turned() {
    local cell
    cell=$(pane_text | sed -n 8p | cut -c12)
    case $cell in
    '|' | / | - | \\) case $SEEN in *"$cell"*) ;; *) SEEN+=$cell ;; esac ;;
    esac
    [ ${#SEEN} -ge 3 ]
}

# scene | USERS file | watch the banner while it runs
cases=(
    "SCENE_MID|big.users|yes"
    "SCENE_BOTTOM|small.users|no"
)
for c in "${cases[@]}"; do
    IFS='|' read -r scene users watch <<<"$c"
    what="normal run from $scene with $users"
    stage_begin "${!scene}" "\"$MEMROLL\" \"$WORK/$users\" \"$WORK/$users.bul\" 20"
    cursor_var=${scene}_CURSOR
    expect_eq "$what: cursor before the run" "${!cursor_var},0" "$BEFORE_CURSOR"
    if [ "$watch" = yes ]; then
        expect_banner "$what"
        note "$what: banner and spinner in place while the scan runs"
        SEEN=
        poll_until spinner_turned ||
            fail "$what: the spinner does not turn: only '$SEEN' seen at column 12 of row 8"
        note "$what: the spinner turns ('$SEEN' seen)"
    fi
    WAIT_FOR=120 stage_end
    expect_eq "$what: exit code" 0 "$RC"
    expect_restored "$what"
    [ -s "$WORK/$users.bul" ] || fail "$what: no bulletin written"
    note "$what: screen and cursor restored"

    # The screen as the run left it just before putting the old one back:
    # what the terminal was sent up to its last leaving of the alternate
    # screen, replayed on the pane.
    stage_stream
    perl -0777 -pe 's/\e\[6n//g; s/\e\[\?1049l(?!.*\e\[\?1049l).*\z//s' "$STREAM" >"$WORK/end.stream"
    records=$(($(stat -c %s "$WORK/$users") / 400))
    phases='|/-\'
    last=${phases:$(((records - 1) % 4)):1}
    stage_begin "$SCENE_MID" "cat \"$WORK/end.stream\"; printf '\\033]2;shown-$users\\007'
tmux -L \"$SOCK\" wait-for looked-$users; printf '\\033[?1049l'"
    wait_until "$what: the replayed end of the run" title_is "shown-$users"
    expect_eq "$what: spinner at the end of $records records" "$last" "$(pane_text | sed -n 8p | cut -c12)"
    expect_banner "$what: at the end"
    tm wait-for -S "looked-$users"
    stage_end
    note "$what: the last record's phase '$last' drawn"
done
