#!/usr/bin/env bash
# Fails unless every line of each text file fits in 79 columns, so that an
# 80-column DOS or Windows console, or a caller's screen, shows it without a
# wrap: a byte a column (code page 437 or ASCII), the CR of a line end not
# counted, a tab up to the next multiple of 8. Names each line that does not
# fit, with its width.
#   tests/dist/columns.sh FILE...
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: columns.sh FILE..." >&2; exit 2; }
LC_ALL=C perl -e '
    my $bad = 0;
    for my $file (@ARGV) {
        open(my $f, "<:raw", $file) or die "columns: $file: $!\n";
        while (my $line = <$f>) {
            $line =~ s/\r?\n\z//;
            1 while $line =~ s/\t/" " x (8 - $-[0] % 8)/e;
            next if length($line) <= 79;
            printf STDERR "FAIL (columns): %s:%d: %d columns: %s\n", $file, $., length($line), $line;
            $bad = 1;
        }
    }
    exit $bad;
' "$@"
