#!/bin/bash
# Standard output redirected to a file, or piped to tee, while the program
# runs on a terminal: the file receives exactly what a run with no terminal
# at all writes, with no control sequence in it, while the terminal is still
# saved, cleared and put back. What tee passes on to the terminal lands on
# the alternate screen and goes with it; only a failure message, written
# after the normal screen is back, stays there, at the old cursor. Both for a
# complete run and for one that fails after the screen was cleared.
. "$(dirname "$0")/lib.sh"
tty_begin

small_users "$WORK/small.users"
printf 'A title of our own\n' >"$WORK/title.txt"

# name | arguments after USERS_file BULLETIN_file | exit code | message
cases=(
    "complete|20|0|"
    "caption missing|20 title.txt no-such.caption|5|Caption file does not exist"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name rest code message <<<"$c"
    # The reference: no controlling terminal, no standard input.
    # shellcheck disable=SC2086  # $rest is split into arguments on purpose
    (cd "$WORK" && setsid -w "$MEMROLL" small.users ref.bul $rest </dev/null >ref.out)
    expect_eq "$name: exit code with no terminal" "$code" "$?"
    [ -s "$WORK/ref.out" ] || fail "$name: the reference run wrote nothing"
    for way in ">pane.out" "| tee pane.out"; do
        what="stdout $way, $name"
        rm -f "$WORK/pane.out"
        stage_begin "$SCENE_MID" "set -o pipefail; cd \"$WORK\" && \"$MEMROLL\" small.users pane.bul $rest $way"
        stage_end
        expect_eq "$what: exit code" "$code" "$RC"
        if [ "$way" = ">pane.out" ] || [ -z "$message" ]; then
            expect_restored "$what"
        else
            expect_message_at_cursor "$what" "$message"
        fi
        if grep -q "$(printf '\033')" "$WORK/pane.out"; then
            fail "$what: an ESC byte in standard output: $(od -c "$WORK/pane.out" | grep -m1 '033')"
        fi
        expect_same_bytes "$what: standard output against the run with no terminal" "$WORK/ref.out" "$WORK/pane.out"
        expect_same_bytes "$what: bulletin against the run with no terminal" "$WORK/ref.bul" "$WORK/pane.bul"
        note "$what: equals the no-terminal output ($(wc -c <"$WORK/pane.out") bytes), no ESC, pane ${message:+put back but for the message}${message:-put back}"
    done
done
