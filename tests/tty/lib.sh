# Shared by the terminal tests. Each test gets a private tmux server (its own
# socket directory and socket name) with one 80x25 pane running a plain
# interactive shell, and reads that pane with capture-pane and display.
# Every wait is a bounded poll on a condition; a test that gives up says what
# it waited for and shows the pane.
#
# Usage from a test:  . lib.sh MEMROLL_BINARY [MKUSERS_BINARY]
#
# Columns and rows given to the helpers here are 1-based, as the program
# counts them; tmux's own cursor_x and cursor_y are 0-based and are turned
# into 1-based ones by pane_cursor.

set -u

MEMROLL=${1:?usage: TEST MEMROLL_BINARY [MKUSERS_BINARY]}
MKUSERS=${2:-}
TTY_WAIT=${TTY_WAIT:-10}    # seconds any one condition may take to come true
TEST_NAME=$(basename "$0" .sh)

# The program's fixed screen texts.
TITLE_TEXT="MEMROLL - the bulletin generator for PCBOARD"
RESOURCE_TEXT="Another information resource from The Vantrell Knowledge Crossing."
CONTACT_TEXT="Data (555) 010-7346, 300 to 14400 bps, HST/V.32bis"
NOTICE_TEXT="MEMROLL (C) 1990 The Vantrell Knowledge Crossing sysops"
SYNTAX_TEXT="MEMROLL.EXE USERS_file BULLETIN_file security_level [title.ext] [caption.ext]"

fail() {
    echo "FAIL ($TEST_NAME): $*" >&2
    if [ -n "${SOCK:-}" ] && tm has-session 2>/dev/null; then
        echo "--- pane (cursor,alternate: $(pane_cursor 2>/dev/null)) ---" >&2
        pane_text 2>/dev/null | cat -n >&2
        echo "---" >&2
    fi
    exit 1
}

note() {
    echo "ok ($TEST_NAME): $*"
}

tm() {
    tmux -L "$SOCK" -f /dev/null "$@"
}

# Ends the server (its panes' processes get SIGHUP), waits a bounded while
# for it and the pane's shell to have exited (a zombie waiting for its reaper
# counts), and removes the test's directory.
cleanup() {
    if [ -n "${SERVER_PID:-}" ]; then
        tm kill-server 2>/dev/null
        local i live
        for ((i = 0; i < 100; i++)); do
            live=$(ps -o stat= -p "$SERVER_PID,${PANE_PID:-$SERVER_PID}" | grep -v '^Z')
            [ -n "$live" ] || break
            sleep 0.05
        done
    fi
    [ -n "${WORK:-}" ] && rm -rf "$WORK"
}

# Polls until the command succeeds, at most TTY_WAIT seconds (or $WAIT_FOR
# when set); false if it never did.
poll_until() {
    local limit=${WAIT_FOR:-$TTY_WAIT}
    local deadline=$(($(date +%s%N) + limit * 1000000000))
    until "$@"; do
        [ "$(date +%s%N)" -le "$deadline" ] || return 1
        sleep 0.05
    done
}

# wait_until WHAT COMMAND...: polls, then fails naming what it waited for.
wait_until() {
    local what=$1
    shift
    poll_until "$@" || fail "gave up after ${WAIT_FOR:-$TTY_WAIT} s waiting for $what"
}

# The pane's visible text, 25 lines, trailing blanks dropped.
pane_text() {
    tm capture-pane -p -t "$PANE"
}

# "column,row,alternate" with column and row 1-based.
pane_cursor() {
    local x y alt
    IFS=, read -r x y alt < <(tm display -p -t "$PANE" '#{cursor_x},#{cursor_y},#{alternate_on}')
    echo "$((x + 1)),$((y + 1)),$alt"
}

pane_title() {
    tm display -p -t "$PANE" '#{pane_title}'
}

# row_is ROW TEXT: the row shows TEXT and nothing after it.
row_is() {
    [ "$(pane_text | sed -n "${1}p")" = "$2" ]
}

pane_shows() {
    pane_text | grep -qF -- "$1"
}

alternate_is() {
    [ "${1}" = "$(pane_cursor | cut -d, -f3)" ]
}

# True when the pane's terminal has every one of the given stty settings
# (such as -icanon -echo -isig).
tty_modes_are() {
    local modes
    modes=" $(stty -F "$PANE_TTY" -a | tr -s ' ;\n' '  ') "
    local want
    for want in "$@"; do
        case $modes in
        *" $want "*) ;;
        *) return 1 ;;
        esac
    done
}

# Pids of the memroll processes running in the pane's session.
memroll_pids() {
    pgrep -s "$PANE_PID" -x "$(basename "$MEMROLL" | cut -c1-15)"
}

# True once no memroll runs in the pane; fails the test ($what) if one is
# stopped meanwhile (a write or query from the background, say).
ended_unstopped() {
    local pids
    pids=$(memroll_pids)
    [ -z "$pids" ] && return 0
    case $(ps -o stat= -p "$pids") in T*) fail "$what: the job was stopped" ;; esac
    return 1
}

# Prints 25 screen lines from "ROW COL TEXT" specs: TEXT from column COL of
# row ROW on an otherwise blank screen, trailing blanks dropped, as
# capture-pane shows it.
render_screen() {
    local -a rows=()
    local i spec row col text line
    for spec in "$@"; do
        row=${spec%% *}
        spec=${spec#* }
        col=${spec%% *}
        text=${spec#* }
        line=${rows[row]:-}
        while [ ${#line} -lt $((col - 1)) ]; do line+=" "; done
        rows[row]="${line:0:col-1}${text}${line:col-1+${#text}}"
    done
    for ((i = 1; i <= 25; i++)); do
        line=${rows[i]:-}
        printf '%s\n' "${line%"${line##*[! ]}"}"
    done
}

# Fails unless the two screens are equal, showing a row-numbered diff.
expect_screen() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" != "$actual" ]; then
        echo "--- $what: expected (<) against the pane (>) ---" >&2
        diff <(printf '%s\n' "$expected" | cat -n) <(printf '%s\n' "$actual" | cat -n) >&2
        fail "$what: the pane differs"
    fi
}

expect_eq() {
    local what=$1 expected=$2 actual=$3
    [ "$expected" = "$actual" ] || fail "$what: expected [$expected], got [$actual]"
}

# Fails unless the two files hold the same bytes, with a hex dump of both
# from the first difference.
expect_same_bytes() {
    local what=$1 expected=$2 actual=$3
    cmp -s "$expected" "$actual" && return
    local report at
    report=$(cmp "$expected" "$actual" 2>&1)
    case $report in
    *"after byte "*) at=${report##*after byte }; at=${at%%[!0-9]*} ;;  # one is a prefix of the other
    *"which is empty"*) at=0 ;;
    *) at=${report#*: byte }; at=$((${at%%[!0-9]*} - 1)) ;;
    esac
    {
        echo "--- $what: first difference at offset $at ($(wc -c <"$expected") against $(wc -c <"$actual") bytes)"
        echo "expected:"; od -A d -t x1z -j "$at" -N 32 "$expected"
        echo "actual:"; od -A d -t x1z -j "$at" -N 32 "$actual"
    } >&2
    fail "$what: the bytes differ"
}

# Starts the private server with one 80x25 pane running a plain shell.
tty_begin() {
    command -v tmux >/dev/null ||
        { echo "FAIL ($TEST_NAME): tmux is not installed; the terminal tests need it (apt-get install tmux)" >&2; exit 1; }
    [ -x "$MEMROLL" ] || { echo "FAIL ($TEST_NAME): no memroll binary at $MEMROLL" >&2; exit 1; }
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/memroll-tty.XXXXXX") || exit 1
    trap cleanup EXIT
    # A socket directory of the test's own, so nothing is shared with any
    # other server, and a name that tells the tests apart in ps.
    export TMUX_TMPDIR=$WORK
    SOCK="memroll-$TEST_NAME-$$"
    unset TMUX TMUX_PANE
    tm new-session -d -s t -x 80 -y 25 \
        env -i PATH="$PATH" HOME="$WORK" HISTFILE= TERM=xterm-256color TMUX_TMPDIR="$WORK" "PS1=\$ " \
        bash --norc --noprofile --noediting -i \; \
        set -g status off \; set -g default-size 80x25 \; set -g window-size manual \; \
        set -g remain-on-exit off ||
        fail "tmux could not start a session"
    SERVER_PID=$(tm display -p '#{pid}')
    PANE=t:0.0
    [ "$(tm display -p -t "$PANE" '#{pane_width}x#{pane_height}')" = 80x25 ] ||
        fail "the pane is $(tm display -p -t "$PANE" '#{pane_width}x#{pane_height}'), not 80x25"
    # Everything the pane's programs write to it, for stage_stream.
    tm pipe-pane -O -t "$PANE" "cat >> '$WORK/stream'" || fail "tmux could not log the pane"
    PANE_TTY=$(tm display -p -t "$PANE" '#{pane_tty}')
    PANE_PID=$(tm display -p -t "$PANE" '#{pane_pid}')
    wait_until "the shell's first prompt" pane_shows '$'
    STAGE=0
}

# Types a line into the pane's shell.
type_line() {
    tm send-keys -t "$PANE" -l "$1"
    tm send-keys -t "$PANE" Enter
}

# expect_shell_status WHAT STATUS: has the pane's shell print the status of
# its last command and waits until it shows STATUS.
expect_shell_status() {
    type_line 'echo "status=$?"'
    wait_until "$1: the shell's status $2" pane_shows "status=$2"
}

# The scene every staged run starts from: a full screen of text, one row of
# all 80 columns, and the cursor in the middle of row 23.
SCENE_MID='printf "\033[H\033[2J"
for i in $(seq 1 21); do printf "row %02d %s\n" "$i" "$(printf "%*s" $((i * 3)) "" | tr " " "=")"; done
printf "%080d\n" 0
printf "sysop@bbs:~/pcb> partial"'
SCENE_MID_CURSOR=25,23

# A screen that has scrolled, with the cursor at column 1 of row 25.
SCENE_BOTTOM='printf "\033[H\033[2J"
for i in $(seq 1 40); do printf "scrolled line %02d\n" "$i"; done'
SCENE_BOTTOM_CURSOR=1,25

# stage_begin SCENE COMMAND: has the pane's shell draw SCENE, then hold still
# while BEFORE_TEXT and BEFORE_CURSOR are taken, then run COMMAND in a
# subshell without job control (so the shell puts back no terminal modes of
# its own), keeping its status and the terminal's modes around it, and any
# input left unread after it. The pane sets its title as a barrier: tmux
# handles pane output in order, so once the title shows, everything written
# before it is on the screen.
stage_begin() {
    local scene=$1 command=$2
    STAGE=$((STAGE + 1))
    local file="$WORK/stage-$STAGE.sh"
    rm -f "$WORK/rc" "$WORK/modes.before" "$WORK/modes.after" "$WORK/left"
    cat >"$file" <<EOF
stty -g > "$WORK/modes.before"
$scene
printf '\033]2;ready-$STAGE\007'
tmux -L "$SOCK" wait-for go-$STAGE
(
$command
echo \$? > "$WORK/rc"
stty -g > "$WORK/modes.after"
)
saved=\$(stty -g); stty -icanon min 0 time 0
dd bs=256 count=1 status=none | od -An -c > "$WORK/left"
stty "\$saved"
printf '\033]2;done-$STAGE\007'
tmux -L "$SOCK" wait-for cont-$STAGE
EOF
    type_line ". $file"
    wait_until "the scene of stage $STAGE" title_is "ready-$STAGE"
    BEFORE_TEXT=$(pane_text)
    BEFORE_CURSOR=$(pane_cursor)
    tm wait-for -S "go-$STAGE"
}

title_is() {
    [ "$(pane_title)" = "$1" ]
}

# Waits for the staged command to end; sets AFTER_TEXT, AFTER_CURSOR, RC,
# LEFT (unread input, od -c) and MODES_KEPT (yes if the terminal's modes after
# the command equal those before it), then lets the shell go on.
stage_end() {
    wait_until "the end of the command of stage $STAGE" title_is "done-$STAGE"
    AFTER_TEXT=$(pane_text)
    AFTER_CURSOR=$(pane_cursor)
    RC=$(cat "$WORK/rc")
    LEFT=$(tr -d ' \n' <"$WORK/left")
    if cmp -s "$WORK/modes.before" "$WORK/modes.after"; then MODES_KEPT=yes; else MODES_KEPT=no; fi
    tm wait-for -S "cont-$STAGE"
}

# Puts in $WORK/stream-N the bytes the terminal received while the command of
# the last stage ran (the pane's log is written a moment after the screen).
stage_stream() {
    local start end
    start=$(printf '\033]2;ready-%s\007' "$STAGE")
    end=$(printf '\033]2;done-%s\007' "$STAGE")
    wait_until "the pane's log of stage $STAGE" grep -q -F -- "$end" "$WORK/stream"
    START=$start END=$end perl -0777 -ne 'print $1 if /\Q$ENV{START}\E(.*)\Q$ENV{END}\E/s' \
        "$WORK/stream" >"$WORK/stream-$STAGE"
    STREAM=$WORK/stream-$STAGE
}

# Fails unless the pane after the command equals the pane before it, text and
# cursor, with the alternate screen off.
expect_restored() {
    local what=$1
    expect_screen "$what: screen afterwards" "$BEFORE_TEXT" "$AFTER_TEXT"
    expect_eq "$what: cursor and alternate screen afterwards" "${BEFORE_CURSOR%,*},0" "$AFTER_CURSOR"
}

# expect_message_at_cursor WHAT MESSAGE: fails unless the pane after the
# command is the one before it with MESSAGE written from the old cursor on
# its row, the cursor at the start of the next row, on the normal screen.
expect_message_at_cursor() {
    local what=$1 message=$2 col row expected
    IFS=, read -r col row _ <<<"$BEFORE_CURSOR"
    expected=$(printf '%s\n' "$BEFORE_TEXT" | awk -v row="$row" -v col="$col" -v msg="$message" '
        NR == row { while (length($0) < col - 1) $0 = $0 " "; $0 = substr($0, 1, col - 1) msg }
        { print }')
    expect_screen "$what: message at the old cursor" "$expected" "$AFTER_TEXT"
    expect_eq "$what: cursor and alternate screen afterwards" "1,$((row + 1)),0" "$AFTER_CURSOR"
}

# banner_screen [SPINNER [ROW COL TEXT]]: the banner of a run as it stands on
# the screen, the spinner cell showing SPINNER ('*' when not given: any phase),
# and TEXT from column COL of row ROW when given.
banner_screen() {
    render_screen "8 12 ${1:-*}  $TITLE_TEXT" "12 7 $RESOURCE_TEXT" "14 20 $CONTACT_TEXT" "16 16 $NOTICE_TEXT" \
        ${2:+"$2"}
}

# The help screen as it stands while the program waits for its key.
help_screen() {
    render_screen \
        "2 1 Syntax:" \
        "4 1 $SYNTAX_TEXT" \
        "8 1 Description:" \
        "10 1 USERS_file...full path and filename of your PCBoard USERS file." \
        "11 1 BULLETIN_file...full path and filename of the BULLETIN to create." \
        "12 1 security_level...number from 1-255 representing the security level to search." \
        "13 1 title.ext and caption.ext...optional ASCII files you create." \
        "17 7 $RESOURCE_TEXT" \
        "18 20 $CONTACT_TEXT" \
        "20 16 $NOTICE_TEXT" \
        "23 1 Any key..."
}

# The pane with a spinner character at column 12 of row 8 shown as '*'.
pane_spinner_masked() {
    pane_text | awk 'NR == 8 && substr($0, 12, 1) ~ /^[|\/\\-]$/ { $0 = substr($0, 1, 11) "*" substr($0, 13) } { print }'
}

banner_is_up() {
    alternate_is 1 && [ "$(pane_spinner_masked)" = "$(banner_screen)" ]
}

# Waits for the banner with a spinner, every cell in place, on the alternate
# screen; shows the difference if it never comes.
expect_banner() {
    local what=$1
    poll_until banner_is_up && return
    expect_screen "$what: banner with a spinner at column 12 of row 8" "$(banner_screen)" "$(pane_spinner_masked)"
    fail "$what: gave up after ${WAIT_FOR:-$TTY_WAIT} s waiting for the banner on the alternate screen"
}

# A USERS file of records full of zero bytes, as long as asked (truncate
# sizes such as 3G), taking no disk space: a scan that runs for seconds.
sparse_users() {
    truncate -s "$2" "$1"
}

# A small USERS file from a table, made with mkusers.
small_users() {
    [ -x "$MKUSERS" ] || fail "no mkusers binary at '$MKUSERS'"
    cat >"$WORK/users.txt" <<'EOF'
SYSOP                     | 110 | 000000
Ada Quillfeather          | 20  | 000000
BERNARD O'MALLEY          | 20  | 791231
carla mendes-ruiz         | 20  | 950630
Dmitri Volkonsky          | 20  | 301015
ELEANOR VANCE             | 10  | 000000
HAROLD T. BIGGS           | 20  | 000000
EOF
    "$MKUSERS" "$WORK/users.txt" "$1" || fail "mkusers failed"
}

# For runs typed at the shell's prompt, as a sysop types them: draws 22 rows
# of text and leaves the prompt on row 23, in the test's directory, with the
# binary in $M. Then types COMMAND without Enter and waits until it shows;
# BEFORE_TEXT and BEFORE_CURSOR are taken then.
prompt_with_command() {
    STAGE=$((STAGE + 1))
    cat >"$WORK/scene.sh" <<EOS
cd "$WORK"; M="$MEMROLL"
printf "\033[H\033[2J"
for i in \$(seq 1 22); do printf "row %02d %s\n" "\$i" "\$(printf "%*s" \$((i * 3)) "" | tr " " "=")"; done
printf '\033]2;scene-$STAGE\007'
EOS
    type_line ". $WORK/scene.sh"
    wait_until "the scene" title_is "scene-$STAGE"
    tm send-keys -t "$PANE" -l "$1"
    wait_until "the typed command" row_is 23 "\$ $1"
    BEFORE_TEXT=$(pane_text)
    BEFORE_CURSOR=$(pane_cursor)
}

# stopped_at_prompt WHAT COMMAND: types COMMAND at the prompt (see
# prompt_with_command) and runs it, waits for its banner, presses Ctrl-Z and
# waits for the shell's job-stopped line for it on the normal screen.
stopped_at_prompt() {
    local what=$1 command=$2
    prompt_with_command "$command"
    tm send-keys -t "$PANE" Enter
    expect_banner "$what"
    tm send-keys -t "$PANE" C-z
    local literal
    literal=$(printf '%s' "$command" | sed 's/[]\\.$*^[]/\\&/g')
    STOPPED_LINE="^\[1\]+ *Stopped *$literal\$"
    wait_until "$what: the job-stopped message on the normal screen" \
        eval 'alternate_is 0 && pane_text | grep -q -- "$STOPPED_LINE"'
}
