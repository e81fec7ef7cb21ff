#!/bin/bash
# Makes the README's pictures in docs/ from the built binary and the bundled
# sample, rendered in the IBM PC font with ansilove:
#   docs/bulletin.png  the sample's bulletin, as a caller's terminal shows it
#   docs/banner.png    the banner as it stands in an 80x25 terminal mid-run
#   docs/help.png      the help screen in an 80x25 terminal
# The two screens are tmux panes captured with their attributes. The run's
# screen is the bytes the run sent to its pane up to its leaving of the
# alternate screen, replayed on a fresh pane, so the spinner always shows the
# last record's phase. The bulletin is made on a fixed date, so the letter
# case of each name never changes with the day.
#   tools/pictures.sh MEMROLL MKUSERS OUT_DIR
set -u
cd "$(dirname "$0")/.."
out=${3:?usage: tools/pictures.sh MEMROLL MKUSERS OUT_DIR}
mkdir -p "$out" || exit 1
out=$(cd "$out" && pwd)
. tests/tty/lib.sh "$(realpath "$1")" "$(realpath "$2")"
TEST_NAME=pictures
DATE='2026-12-22 12:00:00'

command -v ansilove >/dev/null || { echo "pictures: ansilove is not installed (apt-get install ansilove)" >&2; exit 1; }
command -v faketime >/dev/null || { echo "pictures: faketime is not installed (apt-get install faketime)" >&2; exit 1; }

# render SOURCE PNG: SOURCE, code page 437 text, in the IBM PC font.
render() {
    ansilove -q -f 80x25 -c 80 -o "$2" "$1" >/dev/null || fail "ansilove could not render $1"
}

# The pane as code page 437 text with CR LF line ends, all 25 rows: a blank
# last row gets one space, or ansilove would end the picture at the last text.
capture_pane() {
    tm capture-pane -e -p -t "$PANE" | iconv -f UTF-8 -t CP437 | sed '25s/^$/ /; s/$/\r/' >"$1" ||
        fail "the pane could not be captured as code page 437"
    [ "$(wc -l <"$1")" = 25 ] || fail "the pane did not give 25 rows"
}

tty_begin
"$MKUSERS" examples/sample-users.txt "$WORK/USERS" || fail "mkusers failed on the sample"

faketime "$DATE" "$MEMROLL" "$WORK/USERS" "$WORK/BULLETIN" 20 </dev/null >/dev/null ||
    fail "memroll failed on the sample"
render "$WORK/BULLETIN" "$out/bulletin.png"

blank='printf "\033[H\033[2J"'
stage_begin "$blank" "\"$MEMROLL\" \"$WORK/USERS\" \"$WORK/BULLETIN.tty\" 20"
stage_end
[ "$RC" = 0 ] || fail "the run on the terminal ended with $RC"
stage_stream
perl -0777 -pe 's/\e\[6n//g; s/\e\[\?1049l(?!.*\e\[\?1049l).*\z//s' "$STREAM" >"$WORK/run.stream"
stage_begin "$blank" "cat \"$WORK/run.stream\"; printf '\\033]2;shown\\007'
tmux -L \"$SOCK\" wait-for looked; printf '\\033[?1049l'"
wait_until "the replayed run" title_is shown
capture_pane "$WORK/banner.txt"
tm wait-for -S looked
stage_end
render "$WORK/banner.txt" "$out/banner.png"

stage_begin "$blank" "\"$MEMROLL\""
wait_until "the help screen" pane_shows "Any key..."
capture_pane "$WORK/help.txt"
tm send-keys -t "$PANE" Enter
stage_end
[ "$RC" = 99 ] || fail "the help screen ended with $RC"
render "$WORK/help.txt" "$out/help.png"
echo "pictures: $out/bulletin.png $out/banner.png $out/help.png"
