#!/bin/bash
# Input typed before or during a run belongs to the shell, and the answer to
# the cursor query never does.
# - At an interactive prompt, a line typed while the command before memroll
#   still runs, whole or not yet ended, reaches the shell after the run.
# - On a terminal that answers the query only after the program stopped
#   waiting for it (a pty made by script(1), its input written by the test),
#   the late answer is neither shown nor left for the shell, while what was
#   typed after it is.
. "$(dirname "$0")/lib.sh"
command -v script >/dev/null || { echo "FAIL ($TEST_NAME): script(1) is not installed (apt-get install bsdutils)" >&2; exit 1; }
tty_begin

small_users "$WORK/small.users"
sparse_users "$WORK/mid.users" 2G

# The command line waits for the file go, so that the test can type ahead
# while it waits, as a sysop types during `sleep 1; memroll ...`.
# typed ahead | typed after the run | the shell then prints
cases=(
    'echo ahead-$((6 * 7))\n||ahead-42'
    'echo part|ial-$((6 * 7))\n|partial-42'
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r ahead after output <<<"$c"
    n=$((n + 1))
    what="typed ahead: $ahead"
    rm -f "$WORK/go"
    prompt_with_command "until [ -e go ]; do sleep 0.05; done; \$M small.users ahead-$n.bul 20"
    tm send-keys -t "$PANE" Enter
    # As the terminal echoes it, the text stands on the next row.
    tm send-keys -t "$PANE" -l "$(printf "${ahead%\\n}")"
    [[ $ahead == *'\n' ]] && tm send-keys -t "$PANE" Enter
    wait_until "$what: the typed text echoed" row_is 24 "$(printf "${ahead%\\n}")"
    : >"$WORK/go"
    wait_until "$what: the end of the run" eval '[ -s "$WORK/ahead-$n.bul" ] && [ -z "$(memroll_pids)" ] && alternate_is 0'
    if [ -n "$after" ]; then
        tm send-keys -t "$PANE" -l "$(printf "${after%\\n}")"
        tm send-keys -t "$PANE" Enter
    fi
    # The shell's prompt, then the output of the line it read (its echo went
    # before).
    wait_until "$what: the shell's output $output" eval 'pane_text | grep -q -x -F -e "$output" -e "\$ $output"'
    note "$what: reached the shell"
done

# The late answer. The pty's input comes from a FIFO the test writes: the
# answer once the banner is out (the query was given up before it), then
# maybe a line typed after it. After the run the command reads whatever input
# is left, for at most a second.
mkfifo "$WORK/keys"
# USERS file | typed after the answer
cases=(
    "mid.users|"
    "small.users|"
    "mid.users|echo typed\n"
)
for c in "${cases[@]}"; do
    IFS='|' read -r users typed <<<"$c"
    what="late answer, $users${typed:+, then typed input}"
    rm -f "$WORK/pty.out" "$WORK/left"
    (cd "$WORK" && setsid -w env TERM=xterm-256color timeout 20 script -q -e -f -c "
        \"$MEMROLL\" $users late.bul 20; echo \"status=\$?\"
        stty -icanon -echo min 0 time 10; dd bs=256 count=1 status=none > left" pty.out <keys >/dev/null) &
    runner=$!
    exec 3>"$WORK/keys"
    wait_until "$what: the banner after the query" eval \
        'grep -q "$(printf "\033\\[6n")" "$WORK/pty.out" && grep -q -F "$TITLE_TEXT" "$WORK/pty.out"'
    printf '\033[5;1R' >&3
    [ -z "$typed" ] || printf "$typed" >&3
    wait "$runner"
    expect_eq "$what: status of script(1)" 0 "$?"
    exec 3>&-
    grep -q -a 'status=0' "$WORK/pty.out" || fail "$what: the run did not end with status 0"
    if grep -q -a -F '^[' "$WORK/pty.out" || grep -q -a -F "$(printf '\033[5;1R')" "$WORK/pty.out"; then
        fail "$what: the answer was echoed"
    fi
    printf "$typed" >"$WORK/typed"
    expect_same_bytes "$what: input left for the shell" "$WORK/typed" "$WORK/left"
    note "$what: the answer taken, ${typed:+the typed line left, }nothing shown"
done
