#!/bin/bash
# The sample title and caption files, examples/THANKS.TTL and THANKS.CAP,
# as a sysop edits them on DOS: code page 437, every line ended by CR LF,
# at most 79 columns, a board name to replace and none of the built-in
# board's; the title is the built-in box with another name (lines as wide,
# drawn with the same box bytes in the same order), the caption drawn with
# the box's bytes. With them and the sample USERS file memroll writes their
# bytes around the roster.
#   samples.sh EXAMPLES_DIR MEMROLL MKUSERS
set -u
examples=${1:?usage: samples.sh EXAMPLES_DIR MEMROLL MKUSERS}
memroll=$(realpath "${2:?}")
mkusers=$(realpath "${3:?}")
here=$(dirname "$0")
failed=0
fail() { echo "FAIL (samples): $*" >&2; failed=1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/memroll-samples.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

for sample in THANKS.TTL THANKS.CAP; do
    f=$examples/$sample
    [ -f "$f" ] || { fail "no $f"; continue; }
    lines=$(tr -cd '\n' <"$f" | wc -c)
    [ "$lines" -gt 0 ] && [ "$lines" = "$(grep -c $'\r$' "$f")" ] && [ "$lines" = "$(tr -cd '\r' <"$f" | wc -c)" ] &&
        [ "$(tail -c 1 "$f")" = "" ] || fail "$sample: not every line ended by CR LF"
    "$here/../dist/columns.sh" "$f" || fail "$sample: a line wider than 79 columns"
    grep -q "YOUR BOARD NAME" "$f" || fail "$sample: no board name to replace (YOUR BOARD NAME)"
    grep -qi "vantrell" "$f" && fail "$sample: names the built-in board"
done

# The built-in box: the head of a bulletin with no title, up to the roster.
: >"$work/EMPTY"
(cd "$work" && setsid -w "$memroll" EMPTY BUILT-IN 20 </dev/null >/dev/null 2>&1) || fail "memroll with no title failed"
# Each line of the title against the box's: as wide, and of the same shape:
# the same box bytes (80h up) in the same order, a run of one as one, with
# text where the box has text. The caption draws with the box's bytes alone.
LC_ALL=C perl -e '
    sub lines { open(my $f, "<:raw", $_[0]) or die "$_[0]: $!\n"; local $/ = "\r\n"; my @l = <$f>; chomp @l; @l }
    sub shape { my $s = $_[0]; $s =~ s/[\x00-\x7F]+/T/g; $s =~ s/([\x80-\xFF])\1+/$1/g; unpack("H*", $s) }
    my @box = (lines($ARGV[0]))[0 .. 7];
    my @title = lines($ARGV[1]);
    my $bad = 0;
    @title == @box or $bad = print STDERR "FAIL (samples): THANKS.TTL has ", scalar @title, " lines, the box ", scalar @box, "\n";
    for my $i (0 .. $#box) {
        my ($b, $t) = ($box[$i], $title[$i] // "");
        length($b) == length($t) && shape($b) eq shape($t) or $bad = print STDERR "FAIL (samples): THANKS.TTL line ",
            $i + 1, " is ", length($t), " wide, drawn ", shape($t), "; the box ", length($b), ", drawn ", shape($b), "\n";
    }
    my %drawn = map { $_ => 1 } grep { $_ ge "\x80" } split //, join "", @box;
    for my $ch (grep { $_ ge "\x80" } split //, join "", lines($ARGV[2])) {
        $drawn{$ch} or $bad = print STDERR "FAIL (samples): THANKS.CAP holds ", sprintf("%02X", ord $ch), ", no byte of the box\n";
    }
    exit($bad ? 1 : 0);
' "$work/BUILT-IN" "$examples/THANKS.TTL" "$examples/THANKS.CAP" || failed=1

# A run with both samples on the sample USERS file: their bytes head and foot
# the bulletin, each LF stored as CR LF.
"$mkusers" "$examples/sample-users.txt" "$work/SAMPLE.USR" || fail "mkusers failed on sample-users.txt"
cp "$examples/THANKS.TTL" "$examples/THANKS.CAP" "$work/"
(cd "$work" && setsid -w "$memroll" SAMPLE.USR THANKS 20 THANKS.TTL THANKS.CAP </dev/null >/dev/null 2>&1)
rc=$?
[ $rc = 0 ] || fail "memroll SAMPLE.USR THANKS 20 THANKS.TTL THANKS.CAP: exit $rc"
stored() { sed 's/$/\r/' "$1"; }   # each LF as CR LF
head=$(stored "$examples/THANKS.TTL" | od -An -tx1) foot=$(stored "$examples/THANKS.CAP" | od -An -tx1)
size=$(stat -c %s "$work/THANKS" 2>/dev/null || echo 0)
[ "$(head -c "$(stored "$examples/THANKS.TTL" | wc -c)" "$work/THANKS" | od -An -tx1)" = "$head" ] ||
    fail "the bulletin does not open with THANKS.TTL"
[ "$(tail -c "$(stored "$examples/THANKS.CAP" | wc -c)" "$work/THANKS" | od -An -tx1)" = "$foot" ] ||
    fail "the bulletin does not close with THANKS.CAP"
grep -q "ADA QUILLFEATHER" "$work/THANKS" || fail "the bulletin ($size bytes) lists no ADA QUILLFEATHER"
[ $failed = 0 ] && echo "ok: THANKS.TTL and THANKS.CAP: CP437, CR LF, 79 columns, the built-in box with YOUR BOARD NAME, around the roster"
exit $failed
