#!/bin/bash
# memroll-nightly, as the example service and cron line run it, with no
# terminal: silent with exit 0 after a good run; after a failure memroll's
# reason line, then its exit code and its message alone, without the banner
# or spinner, on standard error. The bulletin is replaced whole or not at all: a failed or killed run
# leaves the previous one byte for byte and no new file beside it, a reader
# of the old one reads it to its end, the mode (and as root the owner) stays,
# a link keeps naming the bulletin, and two runs at once take turns. A name
# is shown as memroll shows it, and no file the wrapper did not make is
# removed or changed, one named as its lock included. Then the example cron
# line's command, run as cron would, on a board that is not there.
#   nightly.sh EXAMPLES_DIR MEMROLL MKUSERS
set -u
examples=$(realpath "${1:?usage: nightly.sh EXAMPLES_DIR MEMROLL MKUSERS}")
# The shared test helpers: fail, note, poll_until, expect_same_bytes.
. "$(dirname "$(realpath "$0")")/../tty/lib.sh" "$(realpath "${2:?}")" "$(realpath "${3:?}")"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/memroll-nightly.XXXXXX") || exit 1
trap 'chmod -R u+w "$WORK"; cleanup' EXIT
cd "$WORK" || exit 1
# Runs as nobody (as root) or as oneself make the read-only cases; the
# programs sit where nobody may run them.
chmod 755 .
if [ "$(id -u)" = 0 ]; then as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups); else as_nobody=(); fi
mkdir bin && cp "$MEMROLL" "$examples/memroll-nightly" bin/ || exit 1
nightly=$WORK/bin/memroll-nightly
export MEMROLL=$WORK/bin/memroll
"$MKUSERS" "$examples/sample-users.txt" USERS || exit 1
printf 'THANKS\n' >title
head -c 8192 /dev/zero | tr '\0' '=' >bigtitle
setsid -w "$MEMROLL" USERS direct 20 </dev/null >/dev/null
printf 'the previous bulletin\r\n' >previous

# Folders of one bulletin each: pub/ for most runs; ro/ may not be written
# in, and rofile/THANKS may not be written, by the one who runs them there.
mkdir pub ro rofile
cp previous ro/THANKS && cp previous rofile/THANKS && chmod 444 rofile/THANKS && chmod 555 ro
[ "$(id -u)" = 0 ] && chown -R nobody ro rofile

# nightly [as_nobody] ARGS...: runs the wrapper with no terminal; $rc, out, err.
nightly() {
    local as=()
    [ "$1" = as_nobody ] && { as=("${as_nobody[@]}"); shift; }
    setsid -w "${as[@]}" "$nightly" "$@" </dev/null >out 2>err
    rc=$?
}
# WHAT CODE [REASON] MESSAGE: the exit code, nothing on standard output, and
# on standard error the reason line (memroll's "memroll: PATH: REASON") if
# given, then MESSAGE; none of them after a good run.
expect_run() {
    local what=$1 code=$2 expected
    shift 2
    expected=$(printf '%s\n' "$@")
    expect_eq "$what: exit code" "$code" "$rc"
    [ -s out ] && fail "$what: wrote to standard output: $(head -c 200 out | od -c | head -3)"
    expect_eq "$what: standard error" "$expected" "$(cat err)"
}
# WHAT FOLDER...: each FOLDER holds its bulletin THANKS alone, nothing new.
expect_alone() {
    local what=$1 dir
    shift
    for dir; do expect_eq "$what: what $dir holds" THANKS "$(ls -A "$dir")"; done
}

# Each failure leaves the previous bulletin; each good run replaces it.
created="memroll: Bulletin file can  not be created (exit 2)"
# arguments | runs as | exit code | reason line | message on standard error
cases=(
    "USERS pub/THANKS 20||0"
    "NOFILE pub/THANKS 20||1|memroll: NOFILE: No such file or directory|memroll: Users file does not exist (exit 1)"
    "USERS nodir/THANKS 20||2|memroll: nodir/THANKS: No such file or directory|$created"
    "USERS pub/THANKS 0||3|memroll: 0: Reads as security level 0|memroll: Must have a Security Level > 0 (exit 3)"
    "USERS pub/THANKS 20 notitle||4|memroll: notitle: No such file or directory|memroll: Title file does not exist (exit 4)"
    "USERS pub/THANKS 20 title nocaption||5|memroll: nocaption: No such file or directory|memroll: Caption file does not exist (exit 5)"
    "USERS pub/THANKS||99|memroll: Any key... (exit 99)"
    # The bulletin is an input file: memroll's own refusal, nothing renamed over it.
    "pub/THANKS pub/THANKS 20||2|memroll: pub/THANKS: Is the USERS file|$created"
    "USERS pub/THANKS 20 pub/THANKS||2|memroll: pub/THANKS: Is the title file|$created"
    # A folder's name, missing: memroll's own refusal, as for an existing one.
    "USERS pub/BULL/ 20||2|memroll: pub/BULL/: Is a directory|$created"
    # The name of the wrapper's lock: refused, nothing made.
    "USERS pub/.memroll-nightly.lock 20||2|memroll: pub/.memroll-nightly.lock: Is memroll-nightly's lock file|$created"
    # An input of that name, missing: missing, the lock not made over it.
    "pub/.memroll-nightly.lock pub/THANKS 20||1|memroll: pub/.memroll-nightly.lock: No such file or directory|memroll: Users file does not exist (exit 1)"
    "USERS pub/THANKS 20 title pub/.memroll-nightly.lock||5|memroll: pub/.memroll-nightly.lock: No such file or directory|memroll: Caption file does not exist (exit 5)"
    # Devices are written through. (As nobody, who may make no new file in
    # /dev to rename over one, so that a try fails the run.)
    "USERS /dev/null 20|as_nobody|0"
    "USERS /dev/full 20|as_nobody|2|memroll: /dev/full: No space left on device|memroll: Bulletin file can not be written (exit 2)"
    # A bulletin that may not be written, one in a folder that may not be
    # written in: there the reason is the wrapper's own, naming the folder.
    "USERS rofile/THANKS 20|as_nobody|2|memroll: rofile/THANKS: Permission denied|$created"
    "USERS ro/THANKS 20|as_nobody|2|memroll: $WORK/ro: Permission denied|$created"
)
# shellcheck disable=SC2086  # the arguments are split on purpose
for c in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$c"
    args=${fields[0]} as=${fields[1]} code=${fields[2]}
    cp previous pub/THANKS
    nightly $as $args
    expect_run "[$args]" "$code" "${fields[@]:3}"
    [ "$code" = 0 ] && [[ $args == *pub/THANKS* ]] && expected=direct || expected=previous
    expect_same_bytes "[$args]: pub/THANKS" "$expected" pub/THANKS
    expect_same_bytes "[$args]: ro/THANKS" previous ro/THANKS
    expect_same_bytes "[$args]: rofile/THANKS" previous rofile/THANKS
    expect_alone "[$args]" pub ro rofile
done
note "a good run replaces the bulletin and prints nothing; each failure leaves the previous one and no new file"

# A name is the name of the file written, whatever it holds: a line feed at
# its end (which $(...) would drop, naming another file), a control.
mkdir odd
cp previous odd/OTHER
nightly USERS $'odd/OTHER\n' 20
expect_run "a bulletin whose name ends in a line feed" 0
expect_same_bytes "the bulletin named with a line feed" direct $'odd/OTHER\n'
expect_same_bytes "the file named without it" previous odd/OTHER
expect_eq "what odd/ holds" "$(printf 'OTHER\nOTHER\n\n')" "$(ls -A odd)"
rm -r odd && mkdir $'odd\n' odd
nightly USERS $'odd\n/THANKS' 20
expect_run "a bulletin in a folder whose name ends in a line feed" 0
expect_same_bytes "the bulletin in the folder named with a line feed" direct $'odd\n/THANKS'
expect_eq "what the folder named without it holds" "" "$(ls -A odd)"
rm -r odd $'odd\n'
note "a name ending in a line feed is the name written"

# The reason line names the bulletin, not the new one beside it, quoted as
# memroll quotes it: quoted where ls --quoting-style=shell-escape would
# quote it or it holds a character a viewer hides or turns round, as shell
# words that read back as the name, and else as it is. memroll's own line
# names it as a USERS file that is not there; the wrapper's is remade from
# the one memroll wrote for the new bulletin, which fails under ulimit -f.
# name | quoted
quoting=(
    "a b|yes" "NO: Permission denied |yes" "~pcb|yes" "#1|yes" "{|yes" "}|yes" "LEVEL=20|yes"
    $'q"$&()*;<>?[\\^`!|yes' "a|b|yes" "O'Neil|yes" $'T\e[31m\nX\'\xff|yes' $'bad\xc3(|yes' $'C1\xc2\x85|yes'
    # U+202E, U+FEFF, U+00AD, U+2028, U+2066 and U+2069, U+200B
    $'A\xe2\x80\xaeB|yes' $'\xef\xbb\xbfX|yes' $'S\xc2\xadY|yes' $'P\xe2\x80\xa8Q|yes'
    $'\xe2\x81\xa6x\xe2\x81\xa9|yes' $'Z\xe2\x80\x8bW|yes'
    # Their neighbours, and what the shell reads as itself.
    $'\xc2\xae\xc2\xac\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe|no'
    $'caf\xc3\xa9_\xe4\xb8\xad|no' "{}|no" "a~#|no" "%+,-.:@]_|no"
)
mkdir odd
for c in "${quoting[@]}"; do
    name=${c%|*} quoted=${c##*|}
    (cd odd && setsid -w "$MEMROLL" "$name" B 20 </dev/null >/dev/null 2>../err)
    shown=$(cat err)
    shown=${shown#memroll: }
    shown=${shown%: No such file or directory}
    [ "$quoted" = yes ] && [ "$shown" = "$name" ] && fail "memroll does not quote [$name]"
    [ "$quoted" = no ] && [ "$shown" != "$name" ] && fail "memroll quotes [$name] as [$shown]"
    eval "back=$shown"
    # shellcheck disable=SC2154  # set by the eval
    [ "$back" = "$name" ] || fail "[$shown] reads back in bash as [$back], not as [$name]"
    (ulimit -f 4 && cd odd && setsid -w "$nightly" ../USERS "$name" 20 ../bigtitle </dev/null >../out 2>../err)
    rc=$?
    expect_run "under ulimit -f, a bulletin named [$name]" 2 "memroll: $shown: File too large" \
        "memroll: Bulletin file can not be written (exit 2)"
    expect_eq "what odd/ holds after a failed run for [$name]" "" "$(ls -A odd)"
done
rm -r odd
note "a name is shown in the wrapper's reason line as memroll shows it, quoted where ls or a viewer asks it"

# shown, taken out of the wrapper, gives memroll's text for every byte in
# a name (and each ASCII sign alone and at the start), every character
# that starts C2h, E2h 80h, E2h 81h or EFh BBh, where those quoted and those
# not lie side by side, and those at the edges of UTF-8.
eval "$(sed -n '/^printable=/,/^}/p' "$nightly")"
names=("")
# shellcheck disable=SC2059  # each format is the bytes it prints
for byte in $(seq 1 255); do
    char=$(printf "\\$(printf %03o "$byte")")
    [ "$byte" = 10 ] && char=$'\n'
    names+=("a${char}b")
    [ "$byte" -ge 32 ] && [ "$byte" -le 126 ] && names+=("${char}a" "$char")
done
# shellcheck disable=SC2059
for lead in c2 e2\\x80 e2\\x81 ef\\xbb; do
    for tail in $(seq 128 191); do names+=("a$(printf "\\x${lead}\\x$(printf %02x "$tail")")b"); done
done
# shellcheck disable=SC2059
for edge in c3\\x80 df\\xbf e0\\x9f\\xbf e0\\xa0\\x80 e2\\x82\\x80 ed\\x9f\\xbf ed\\xa0\\x80 ef\\xbc\\x80 \
    ef\\xbf\\xbf f0\\x8f\\xbf\\xbf f0\\x90\\x80\\x80 f4\\x8f\\xbf\\xbf f4\\x90\\x80\\x80 f5\\x80\\x80\\x80 e2\\x80 f0\\x90\\x80; do
    names+=("a$(printf "\\x$edge")b")
done
for name in "${names[@]}"; do
    setsid -w "$MEMROLL" "$name" B 20 </dev/null >/dev/null 2>err
    got=$(cat err)
    got=${got#memroll: }
    printf '%s' "${got%: *}" >got
    printf '%s' "$(shown "$name")" >expected
    expect_same_bytes "shown against memroll for [$name]" expected got
done
note "shown gives memroll's text for each of ${#names[@]} names"

# A folder that may be written in but not listed (mode 733): the run makes
# its bulletin there, taking its turn all the same; a lock file that another
# user's run left closed to this one is named as the reason.
if [ ${#as_nobody[@]} -gt 0 ]; then
    mkdir hidden && chmod 733 hidden
    nightly as_nobody USERS hidden/THANKS 20
    expect_run "in a folder that may not be listed" 0
    expect_same_bytes "the bulletin in a folder that may not be listed" direct hidden/THANKS
    expect_alone "in a folder that may not be listed" hidden
    cp previous hidden/THANKS && chown nobody hidden/THANKS
    nightly as_nobody USERS hidden/THANKS 20
    expect_run "over a bulletin in a folder that may not be listed" 0
    expect_same_bytes "the bulletin replaced in a folder that may not be listed" direct hidden/THANKS
    (umask 077 && : >hidden/.memroll-nightly.lock)
    cp previous hidden/THANKS && chown nobody hidden/THANKS
    nightly as_nobody USERS hidden/THANKS 20
    expect_run "with another user's closed lock file" 2 "memroll: $WORK/hidden/.memroll-nightly.lock: Permission denied" "$created"
    # Under ulimit -f 0 too, where the reason could go to no file.
    (ulimit -f 0 && exec setsid -w "${as_nobody[@]}" "$nightly" USERS hidden/THANKS 20 </dev/null 2>&1 >/dev/null) |
        cat >err
    rc=${PIPESTATUS[0]}
    expect_run "with another user's closed lock file, under ulimit -f 0" 2 \
        "memroll: $WORK/hidden/.memroll-nightly.lock: Permission denied" "$created"
    expect_same_bytes "the bulletin beside another user's closed lock file" previous hidden/THANKS
    expect_eq "what hidden/ holds" "$(printf '.memroll-nightly.lock\nTHANKS')" "$(ls -A hidden)"
    rm -r hidden
    note "in a folder that may be written in but not listed, the run writes the bulletin"
else
    echo "SKIP ($TEST_NAME): not running as root, so no other user can be shown a folder of mode 733: not tried"
fi

# A file named as the lock that the wrapper did not make (the sysop's own,
# or one a killed run left) is used as the lock and left as it was, whatever
# the run: good, failed, for another bulletin, or for the lock itself by
# another of its names. The name of a bulletin is the sysop's whatever its
# length: the new one's folder takes no more of it.
printf "the sysop's own\n" >mine
cp mine pub/.memroll-nightly.lock && chmod 640 pub/.memroll-nightly.lock && touch -d '2001-02-03 04:05' pub/.memroll-nightly.lock
lock_was=$(stat -c '%i %a %Y' pub/.memroll-nightly.lock)
long=$(printf 'N%.0s' {1..255})
ln pub/.memroll-nightly.lock pub/LINKED
# arguments | exit code | standard error
runs=(
    "USERS pub/THANKS 20|0"
    "USERS pub/THANKS 0|3|memroll: 0: Reads as security level 0|memroll: Must have a Security Level > 0 (exit 3)"
    "USERS pub/OTHER 20|0"
    "USERS pub/$long 20|0"
    "USERS pub/LINKED 20|2|memroll: pub/LINKED: Is memroll-nightly's lock file|$created"
)
# shellcheck disable=SC2086  # the arguments are split on purpose
for c in "${runs[@]}"; do
    IFS='|' read -r -a fields <<<"$c"
    args=${fields[0]} code=${fields[1]}
    cp previous pub/THANKS
    nightly $args
    expect_run "[${args:0:40}] beside the sysop's .memroll-nightly.lock" "$code" "${fields[@]:2}"
    expect_same_bytes "[${args:0:40}]: the sysop's .memroll-nightly.lock" mine pub/.memroll-nightly.lock
    expect_eq "[${args:0:40}]: the sysop's .memroll-nightly.lock, its inode, mode and time" \
        "$lock_was" "$(stat -c '%i %a %Y' pub/.memroll-nightly.lock)"
done
expect_same_bytes "the bulletin of 255 bytes' name" direct "pub/$long"
expect_same_bytes "the other bulletin beside the sysop's .memroll-nightly.lock" direct pub/OTHER
expect_eq "what pub/ holds" "$(printf '%s\n' .memroll-nightly.lock LINKED "$long" OTHER THANKS)" "$(LC_ALL=C ls -A pub)"
rm pub/.memroll-nightly.lock pub/LINKED pub/OTHER "pub/$long"
MEMROLL_LOCK_WAIT=soon nightly USERS pub/THANKS 20
expect_run "a wait that is no number" 2 "memroll: MEMROLL_LOCK_WAIT=soon: Not a number of seconds" "$created"
expect_alone "a wait that is no number" pub
note "a lock file the wrapper did not make is left as it was; a name of 255 bytes is written"

# In a folder open to all with the sticky bit (mode 1777), as nobody: the
# lock file a killed run of root's left is used and left, with no word of a
# tool's; a bulletin of root's that nobody may write but not replace is
# refused in the wrapper's own words.
if [ ${#as_nobody[@]} -gt 0 ]; then
    mkdir sticky && chmod 1777 sticky
    (umask 0222 && : >sticky/.memroll-nightly.lock)
    nightly as_nobody USERS sticky/THANKS 20
    expect_run "as nobody, beside root's lock file in a sticky folder" 0
    expect_same_bytes "the bulletin beside root's lock file" direct sticky/THANKS
    expect_eq "root's lock file" "0 444" "$(stat -c '%u %a' sticky/.memroll-nightly.lock)"
    rm sticky/THANKS && cp previous sticky/THANKS && chmod 666 sticky/THANKS
    nightly as_nobody USERS sticky/THANKS 20
    expect_run "as nobody, over root's bulletin in a sticky folder" 2 "memroll: sticky/THANKS: Operation not permitted" \
        "memroll: Bulletin file can not be written (exit 2)"
    expect_same_bytes "root's bulletin in a sticky folder" previous sticky/THANKS
    expect_eq "what sticky/ holds" "$(printf '.memroll-nightly.lock\nTHANKS')" "$(ls -A sticky)"
    rm -r sticky
    note "as nobody in a sticky folder, root's lock file is left and only the wrapper's own words are printed"
else
    echo "SKIP ($TEST_NAME): not running as root, so no lock file or bulletin of another user's: not tried"
fi

# Standard streams closed, as a careless caller may leave them: memroll's exit
# code all the same, and the bulletin replaced after a good run alone.
for c in "20|0|direct" "0|3|previous"; do
    IFS='|' read -r level code expected <<<"$c"
    cp previous pub/THANKS
    setsid -w "$nightly" USERS pub/THANKS "$level" <&- >&- 2>&-
    expect_eq "level $level, standard streams closed: exit code" "$code" "$?"
    expect_same_bytes "level $level, standard streams closed: pub/THANKS" "$expected" pub/THANKS
    expect_alone "level $level, standard streams closed" pub
done
note "with standard input, output and error closed, memroll's exit code and a whole bulletin"

# Standard error a pipe whose reader has left, or a file under ulimit -f 0
# (where the bulletin cannot be written either), with SIGPIPE and SIGXFSZ at
# their defaults: the wrapper's own lines are lost, but not the run. (fd 8:
# the pipe's only end left, the one to write.)
mkfifo gone
# standard error | level | exit code | bulletin
for c in "pipe|20|0|direct" "pipe|0|3|previous" "file|20|2|previous" "file|0|3|previous"; do
    IFS='|' read -r to level code expected <<<"$c"
    cp previous pub/THANKS
    if [ "$to" = pipe ]; then
        # shellcheck disable=SC2094  # two ends of one FIFO
        exec 7<>gone 8>gone 7<&-
        setsid -w env --default-signal=PIPE,XFSZ "$nightly" USERS pub/THANKS "$level" </dev/null >/dev/null 2>&8 8>&-
        rc=$?
        exec 8>&-
    else
        (ulimit -f 0 && exec setsid -w env --default-signal=PIPE,XFSZ "$nightly" USERS pub/THANKS "$level" \
            </dev/null >/dev/null 2>err)
        rc=$?
    fi
    expect_eq "level $level, standard error a $to that takes nothing: exit code" "$code" "$rc"
    expect_same_bytes "level $level, standard error a $to that takes nothing: pub/THANKS" "$expected" pub/THANKS
    expect_alone "level $level, standard error a $to that takes nothing" pub
done
rm gone
note "with standard error a pipe whose reader left, or a full file, memroll's exit code and a whole bulletin"

# A file-size limit and a full disk leave the previous bulletin too.
cp previous pub/THANKS
(ulimit -f 4 && nightly USERS pub/THANKS 20 bigtitle && echo "$rc" >rc)
rc=$(cat rc)
expect_run "under ulimit -f" 2 "memroll: pub/THANKS: File too large" "memroll: Bulletin file can not be written (exit 2)"
expect_same_bytes "under ulimit -f: pub/THANKS" previous pub/THANKS
expect_alone "under ulimit -f" pub
note "under ulimit -f the previous bulletin stays whole"
# A full disk: a small tmpfs, filled up, in a mount namespace of its own.
mkdir full
if unshare -m true 2>/dev/null; then unshare=(unshare -m); else unshare=(unshare -rm); fi
if "${unshare[@]}" mount -t tmpfs -o size=16k tmpfs full 2>/dev/null; then
    # shellcheck disable=SC2016  # expanded by the inner shell
    "${unshare[@]}" bash -c 'mount -t tmpfs -o size=16k tmpfs full &&
        cp previous full/THANKS && { dd if=/dev/zero of=full/fill bs=1k status=none 2>/dev/null || true; } &&
        { setsid -w "$1" USERS full/THANKS 20 </dev/null >out 2>err; echo $? >rc; cp full/THANKS kept; ls -A full >left; }' \
        - "$nightly"
    rc=$(cat rc)
    expect_run "on a full disk" 2 "memroll: full/THANKS: No space left on device" "memroll: Bulletin file can not be written (exit 2)"
    expect_same_bytes "on a full disk: full/THANKS" previous kept
    expect_eq "on a full disk: what full/ holds" "THANKS fill" "$(paste -sd ' ' left)"
    note "on a full disk the previous bulletin stays whole"
else
    echo "SKIP ($TEST_NAME): no tmpfs can be mounted here (unshare -m, or -rm, refused): the full disk was not tried"
fi

# The bulletin is replaced by a rename: a reader that has the old one open
# reads it to its end. Its mode, and where allowed its owner, stay; a new
# bulletin gets the mode memroll gives one.
cp previous pub/THANKS
chmod 604 pub/THANKS
[ "$(id -u)" = 0 ] && chown nobody:"$(id -g nobody)" pub/THANKS
before=$(stat -c '%a %u %g' pub/THANKS)
exec 7<pub/THANKS
nightly USERS pub/THANKS 20
expect_run "over a bulletin being read" 0
cat <&7 >seen
exec 7<&-
expect_same_bytes "what the reader of the old bulletin read" previous seen
expect_same_bytes "the bulletin over one being read" direct pub/THANKS
expect_eq "the bulletin's mode and owner" "$before" "$(stat -c '%a %u %g' pub/THANKS)"
rm pub/THANKS
(umask 027 && nightly USERS pub/THANKS 20 && setsid -w "$MEMROLL" USERS direct.mode 20 </dev/null >/dev/null)
expect_eq "a new bulletin's mode" "$(stat -c %a direct.mode)" "$(stat -c %a pub/THANKS)"
note "a reader of the old bulletin reads it whole; mode and owner stay"

# Through a symbolic link the file it names is replaced, and made if missing;
# the link stays. A bulletin with another name (a hard link) keeps it.
mkdir real hard
ln -sf ../real/THANKS.BLT pub/THANKS
for state in there missing; do
    rm -f real/THANKS.BLT
    [ $state = there ] && cp previous real/THANKS.BLT
    nightly USERS pub/THANKS 20
    expect_run "through a link to a bulletin $state" 0
    expect_eq "the link, after a run through it" ../real/THANKS.BLT "$(readlink pub/THANKS)"
    expect_same_bytes "the file the link names ($state before)" direct real/THANKS.BLT
    expect_eq "what real/ holds" THANKS.BLT "$(ls -A real)"
    expect_alone "through a link to a bulletin $state" pub
done
rm pub/THANKS && cp previous pub/THANKS && ln pub/THANKS hard/THANKS
nightly USERS pub/THANKS 20
expect_run "a bulletin with a hard link" 0
[ pub/THANKS -ef hard/THANKS ] || fail "the bulletin's hard link now names another file"
expect_same_bytes "the bulletin's other name" direct hard/THANKS
expect_alone "a bulletin with a hard link" pub hard
rm hard/THANKS
note "through a symbolic link the file it names is replaced; a hard link keeps its bulletin"

# A stand-in for memroll, for what the real one cannot be made to do on cue.
# It writes part of a bulletin, tells its process id on the FIFO "pid", and
# writes the rest once it reads a line from the FIFO "go".
mkfifo pid go
exec 5<>go 6<>pid
cat >bin/stall <<EOF
#!/bin/sh
printf 'made by %s' \$\$ >"\$2"
echo \$\$ >$WORK/pid
read -r word <$WORK/go
printf ', whole\r\n' >>"\$2"
EOF
chmod 755 bin/stall
chmod 666 pid go
# start_run NAME [BULLETIN [as_nobody]]: starts the wrapper on BULLETIN
# (pub/THANKS) with the stand-in, in a session of its own with SIGINT and
# SIGQUIT at their defaults, its output in NAME.out and NAME.err; $session.
start_run() {
    local name=$1 as=()
    [ "${3-}" = as_nobody ] && as=("${as_nobody[@]}")
    MEMROLL="$WORK/bin/stall" setsid "${as[@]}" env --default-signal=INT,QUIT \
        "$nightly" USERS "${2:-pub/THANKS}" 20 </dev/null >"$name.out" 2>"$name.err" &
    session=$!
}
# Waits for the next stand-in to tell its process id: $stand_in.
stand_in_started() {
    read -r -t "$TTY_WAIT" stand_in <&6 || fail "no stand-in started in $TTY_WAIT s"
}
# end_run NAME SESSION: waits for the run; its $rc, out and err.
end_run() {
    { wait "$2"; } 2>/dev/null
    rc=$?
    cp "$1.out" out && cp "$1.err" err
}
# bulletin_of PID: the whole bulletin the stand-in PID writes, in "made".
bulletin_of() { printf 'made by %s, whole\r\n' "$1" >made; }
# No process of session SID is left but zombies waiting for their reaper.
no_session() { ! ps -o stat= -s "$1" | grep -qv '^Z'; }

# Killed in any way the wrapper sees, the run leaves the previous bulletin.
# signal | sent to
kills=(
    "KILL|memroll"        # memroll killed: the wrapper goes on to clean up
    "TERM|session"        # as systemctl stop does, to the whole service
    "INT|session"         # Ctrl-C on a terminal
    "QUIT|session"
    "HUP|wrapper"         # memroll then ends well: the signal still wins
    "RTMIN+2|wrapper"
)
for k in "${kills[@]}"; do
    IFS='|' read -r signal to <<<"$k"
    cp previous pub/THANKS
    start_run kill && stand_in_started
    case $to in
    memroll) kill -s "$signal" "$stand_in" ;;
    session) kill -s "$signal" -- "-$session" ;;
    wrapper) kill -s "$signal" "$session" && echo go >&5 ;;
    esac
    end_run kill "$session"
    number=$(kill -l "$signal")
    expect_run "$signal to $to" $((128 + number)) "memroll: killed by signal $number"
    expect_same_bytes "$signal to $to: pub/THANKS" previous pub/THANKS
    expect_alone "$signal to $to" pub
    WAIT_FOR=2 poll_until no_session "$session" || fail "$signal to $to: left running: $(pgrep -a -s "$session")"
done
note "killed by a signal or with memroll killed, a run leaves the previous bulletin and nothing new"

# Two runs at once take turns: the second waits for the first, then replaces
# its bulletin by its own; one that may not wait gives up and touches nothing.
cp previous pub/THANKS
start_run first && first=$session && stand_in_started && first_stand_in=$stand_in
start_run second && second=$session
waits() { pgrep -s "$second" -x flock >/dev/null; }
poll_until waits || fail "the second run does not wait: $(pgrep -a -s "$second")"
expect_same_bytes "while two runs are on" previous pub/THANKS
echo go >&5
end_run first "$first"
expect_run "the first of two runs" 0
bulletin_of "$first_stand_in"
expect_same_bytes "the first run's bulletin" made pub/THANKS
stand_in_started
echo go >&5
end_run second "$second"
expect_run "the second of two runs" 0
bulletin_of "$stand_in"
expect_same_bytes "the second run's bulletin" made pub/THANKS
expect_alone "after two runs" pub
start_run first && first=$session && stand_in_started && first_stand_in=$stand_in
MEMROLL_LOCK_WAIT=0 nightly USERS pub/THANKS 20
expect_run "a run that may not wait" 75 "memroll: another run kept $WORK/pub locked for 0 s; gave up (exit 75)"
echo go >&5
end_run first "$first"
expect_run "the run it gave way to" 0
bulletin_of "$first_stand_in"
expect_same_bytes "the bulletin of the run given way to" made pub/THANKS
expect_alone "after a run that gave up" pub
note "two runs at once take turns; one that may not wait gives up with exit 75"

# Runs as two users take turns too: the lock a run makes may be opened by
# any, to wait on.
if [ ${#as_nobody[@]} -gt 0 ]; then
    mkdir shared && chown nobody shared
    start_run first shared/THANKS && first=$session && stand_in_started
    start_run second shared/THANKS as_nobody && second=$session
    poll_until waits || fail "the run as nobody does not wait: $(pgrep -a -s "$second")"
    echo go >&5
    end_run first "$first"
    expect_run "the run as root, first" 0
    stand_in_started
    expect_eq "the user of the second run's stand-in" nobody "$(ps -o user= -p "$stand_in")"
    echo go >&5
    end_run second "$second"
    expect_run "the run as nobody, second" 0
    bulletin_of "$stand_in"
    expect_same_bytes "the bulletin of the run as nobody" made shared/THANKS
    expect_alone "after runs as two users" shared
    rm -r shared
    note "runs as root and as nobody take turns"
else
    echo "SKIP ($TEST_NAME): not running as root, so no run as another user: runs as two users not tried"
fi

# A wrapper killed by SIGKILL, which it cannot see, leaves its lock file
# and its folder; the next run takes the lock and leaves the file, which is
# not its own.
cp previous pub/THANKS
start_run kill && stand_in_started
kill -s KILL "$session" && echo go >&5
{ wait "$session"; } 2>/dev/null
WAIT_FOR=2 poll_until no_session "$session" || fail "the killed wrapper's stand-in is left running"
[ -f pub/.memroll-nightly.lock ] || fail "the wrapper killed by SIGKILL left no lock file"
left=$(stat -c '%i %a %Y' pub/.memroll-nightly.lock)
nightly USERS pub/THANKS 20
expect_run "after a wrapper killed by SIGKILL" 0
expect_same_bytes "the bulletin after a wrapper killed by SIGKILL" direct pub/THANKS
expect_eq "the lock file it left" "$left" "$(stat -c '%i %a %Y' pub/.memroll-nightly.lock)"
rm -r pub/.memroll-nightly.*
expect_alone "after a wrapper killed by SIGKILL" pub
note "after a wrapper killed by SIGKILL the next run writes the bulletin"

# memroll writes one spinner character per record, so a huge USERS file
# makes a huge standard output: the wrapper keeps only its end, and so fits
# in memory far smaller than what memroll writes (300 MB here, 64 MB of
# address space for the wrapper and all it runs).
printf '%s\n' '#!/bin/sh' "head -c 300000000 /dev/zero | tr '\\0' '|'" \
    "printf 'Caption file does not exist\\r\\n'" 'exit 5' >bin/flood
chmod 755 bin/flood
(ulimit -v 65536; MEMROLL=$WORK/bin/flood nightly USERS pub/THANKS 20 title nocaption; exit "$rc")
rc=$?
expect_eq "a flood of spinner characters: the message after 300 MB" \
    "memroll: Caption file does not exist (exit 5)" "$(cat err)"
expect_eq "a flood of spinner characters: exit code" 5 "$rc"
note "300 MB of standard output: the wrapper keeps its end only"

# The cron line: five time fields, the user, then the command, which cron
# hands to sh. No % in it: cron would turn that into a line end.
line=$(grep -v '^[[:space:]]*\(#\|$\)' "$examples/memroll.cron")
[ "$(printf '%s\n' "$line" | wc -l)" = 1 ] || fail "memroll.cron holds not one line but: $line"
read -r minute hour dom month dow user command <<<"$line"
[ "$minute $hour $dom $month $dow" = "30 4 * * *" ] || fail "the cron line's time is not 04:30 daily"
[ -n "$user" ] && [ -n "$command" ] || fail "the cron line has no user or no command"
case $command in *%*) fail "the cron line's command holds a %" ;; esac
setsid -w sh -c "${command//\/usr\/local\/bin\/memroll-nightly/$nightly}" </dev/null >out 2>err
rc=$?
expect_run "the cron line on a missing board" 1 "memroll: /srv/pcb/main/USERS: No such file or directory" \
    "memroll: Users file does not exist (exit 1)"
note "the cron line runs"
