#!/bin/bash
# A terminal that answers the cursor query late or never (a slow ssh link, a
# serial console): a pty made by script(1), its input a FIFO the test writes,
# its output a file. Whatever the answer does, the terminal's modes come back
# as they were, the answer is neither shown nor left for the shell, and on
# the help screen only a real key ends the wait.
. "$(dirname "$0")/lib.sh"
command -v script >/dev/null || { echo "FAIL ($TEST_NAME): script(1) is not installed (apt-get install bsdutils)" >&2; exit 1; }
tty_begin

sparse_users "$WORK/endless.users" 1T
ANSWER=$(printf '\033[5;1R')
mkfifo "$WORK/keys"

# Runs a command as the terminal's foreground job, in a process group of its
# own whose parent stays outside it, as a shell with job control runs it:
# the script(1) shell's own group has no such parent, and the system
# discards the stops of such an orphaned group. Waits for its end, whatever
# stops come meanwhile, and exits with its status (128 + N for signal N).
cat >"$WORK/foreground.pl" <<'EOF'
use POSIX;
open(my $tty, "+<", "/dev/tty") or die "/dev/tty: $!";
my $pid = fork // die "fork: $!";
if ($pid == 0) {
    $SIG{TTOU} = "IGNORE";
    setpgid(0, 0);
    tcsetpgrp(fileno($tty), getpgrp());
    $SIG{TTOU} = "DEFAULT";
    exec @ARGV or die "$ARGV[0]: $!";
}
waitpid($pid, 0);
my $status = $?;
$SIG{TTOU} = "IGNORE";
tcsetpgrp(fileno($tty), getpgrp());
exit($status & 127 ? 128 + ($status & 127) : $status >> 8);
EOF

# pty_run NAME COMMAND...: runs COMMAND as the foreground job of a shell on a
# pty of script(1), whose input is the FIFO keys (fd 3 here) and whose
# output goes to NAME.out. The shell keeps the terminal's modes before and
# after it in NAME.before and NAME.after, prints "status=N" after it, and
# then keeps what input is left, read for at most a second, in NAME.left.
pty_run() {
    local name=$1 command
    shift
    printf -v command '%q ' "$@"
    rm -f "$WORK/$name".*
    (cd "$WORK" && setsid -w env TERM=xterm-256color timeout 60 script -q -e -f -c "
        stty -g > $name.before
        perl foreground.pl $command
        echo \"status=\$?\"
        stty -g > $name.after
        stty -icanon -echo min 0 time 10; dd bs=256 count=1 status=none > $name.left" "$name.out" \
        <"$WORK/keys" >/dev/null) &
    RUNNER=$!
    exec 3>"$WORK/keys"
    OUT=$WORK/$name.out
}

# Sets PID to the memroll process whose command line holds ARG (a path in
# the test's own folder, so that no other test's memroll is taken).
find_memroll() {
    local p
    PID=
    for p in $(pgrep -x "$(basename "$MEMROLL" | cut -c1-15)"); do
        tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline" | grep -q -F -- "$1" && PID=$p
    done
    [ -n "$PID" ]
}

out_has() {
    grep -q -a -F -- "$1" "$OUT" 2>/dev/null
}

gone() {
    ! kill -0 "$PID" 2>/dev/null
}

# Ends the pty's run and checks what every case must hold: the status, the
# modes put back, nothing left for the shell, the answer never echoed.
pty_end() {
    local what=$1 status=$2
    wait "$RUNNER"
    exec 3>&-
    out_has "status=$status" || fail "$what: the run did not end with status $status: $(grep -a -o 'status=[0-9]*' "$OUT")"
    cmp -s "$WORK/$NAME.before" "$WORK/$NAME.after" ||
        fail "$what: the terminal's modes differ afterwards: $(cat "$WORK/$NAME.before") against $(cat "$WORK/$NAME.after")"
    [ ! -s "$WORK/$NAME.left" ] || fail "$what: left for the shell: $(od -c "$WORK/$NAME.left" | head -3)"
    if out_has '^[' || out_has "$ANSWER"; then
        fail "$what: the answer was echoed"
    fi
}

# The help screen on a terminal that never answers: a key ends it, and the
# modes it found come back (the query's unechoed ones are not taken for
# them).
what="help screen, no answer ever"
NAME=never
pty_run "$NAME" "$MEMROLL"
wait_until "$what: the help screen" out_has "Any key..."
printf k >&3
pty_end "$what" 99
note "$what: ended by a key, modes as found"

# The help screen on a terminal whose answer comes after the run stopped
# waiting for it: the answer is not a key. It is shown that the help screen
# is still waiting after memroll read the answer by stopping and continuing
# it: only a help screen still waiting draws itself again.
what="help screen, late answer"
NAME=late
pty_run "$NAME" "$MEMROLL" "$WORK/late-help"
wait_until "$what: the help screen" out_has "Any key..."
find_memroll "$WORK/late-help" || fail "$what: no memroll process"
read_so_far() {
    sed -n 's/^rchar: //p' "/proc/$PID/io"
}
from=$(read_so_far)
printf '%s' "$ANSWER" >&3
wait_until "$what: memroll reading the answer" eval 'gone || [ "$(read_so_far)" -ge $((from + ${#ANSWER})) ]'
! gone || fail "$what: the late answer ended the help screen at once"
kill -s TSTP "$PID"
wait_until "$what: memroll stopped" eval 'gone || [ "$(ps -o stat= -p "$PID" | cut -c1)" = T ]'
! gone || fail "$what: the late answer ended the help screen before the stop"
kill -s CONT "$PID"
drawn_twice() {
    [ "$(grep -a -o -F "Any key..." "$OUT" | wc -l)" -ge 2 ]
}
wait_until "$what: the help screen drawn again after the continue, or the run's end" eval 'drawn_twice || gone'
drawn_twice || fail "$what: the late answer ended the help screen: it was not drawn again after the stop"
printf k >&3
pty_end "$what" 99
note "$what: the answer taken, the help screen ended by a key, modes as found"

# Ctrl-C while the answer is on its way, during the query's own wait and once
# the banner is up: the answer that comes after it is taken out too. It is
# sent once memroll is in its handler (every signal held off) or gone.
in_handler() {
    gone || [ "$(sed -n 's/^SigBlk:[[:space:]]*//p' "/proc/$PID/status" 2>/dev/null)" != 0000000000000000 ]
}
# name | what to wait for before Ctrl-C
cases=(
    "ctrl-c-query|$(printf '\033[6n')"
    "ctrl-c-banner|$TITLE_TEXT"
)
for c in "${cases[@]}"; do
    IFS='|' read -r NAME shown <<<"$c"
    what="Ctrl-C before the answer, $NAME"
    pty_run "$NAME" "$MEMROLL" endless.users "$WORK/$NAME.bul" 20
    wait_until "$what: the run's output so far" out_has "$shown"
    find_memroll "$WORK/$NAME.bul" || fail "$what: no memroll process"
    printf '\003' >&3
    wait_until "$what: memroll in its handler, or gone" in_handler
    printf '%s' "$ANSWER" >&3
    pty_end "$what" 130
    note "$what: status 130, the answer taken out, modes as found"
done
