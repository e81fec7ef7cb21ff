#!/usr/bin/perl
# Reads a report of wincon.exe and prints parts of its screens in the forms
# suite.sh compares with what it expects.
#
#   screens.pl REPORT exit           the exit code
#   screens.pl REPORT unread         the standard input left unread
#   screens.pl REPORT held           the size of the watched file while the
#                                    program was held, -1 if it never was
#   screens.pl REPORT unkept         how many distinct screens seen during the
#                                    run wincon.exe had no room to keep
#   screens.pl REPORT text NAME      the program's screen (the 80 x 25 cells at
#                                    the window's top left): 25 rows, trailing
#                                    blanks dropped
#   screens.pl REPORT colours NAME   its colours, a row a line, as runs such
#                                    as "1e*80"
#   screens.pl REPORT cursor NAME    the cursor, "X,Y" from the window's top
#                                    left, 1-based
#   screens.pl REPORT outside NAME   every cell outside the program's screen
#   screens.pl REPORT whole NAME     every cell, the layout and the cursor
#   screens.pl REPORT whole NAME X,Y ROW COL TEXT
#                                    the same with TEXT written from column COL
#                                    of row ROW in the current colour and the
#                                    cursor at X,Y (all from the window's top
#                                    left)
#   screens.pl REPORT changed        how many screens seen during the run
#                                    differ from the one before it
#   screens.pl REPORT cursors        the cursors seen during the run
#   screens.pl REPORT during DRAWN   checks each screen seen during the run
#                                    against DRAWN (a file of 25 rows: what
#                                    the program draws on its cleared screen,
#                                    "*" for the spinner's cell)
#
# NAME is before, trigger, caption or after. "during" prints a line for each
# screen that is wrong, then "complete N phases P": N screens showed all of
# DRAWN, and their spinner cells held the characters P.
use strict;
use warnings;

my ($report, $command, $arg, @more) = @ARGV;
die "usage: screens.pl REPORT COMMAND [ARG]\n" unless defined $command;

open my $in, '<', $report or die "screens.pl: cannot read $report: $!\n";
my ($exit, $unread, $unkept, $held, @screens);
while (my $line = <$in>) {
    chomp $line;
    if ($line =~ /^exit (\d+)/) {
        $exit = $1;
    } elsif ($line =~ /^samples \d+ distinct \d+ unkept (\d+)$/) {
        $unkept = $1;
    } elsif ($line =~ /^held (-?\d+)$/) {
        $held = $1;
    } elsif ($line =~ /^unread \[(.*)\]$/) {
        $unread = $1;
    } elsif ($line =~ /^screen (\w+) size (\d+)x(\d+) window (\d+),(\d+) cursor (\d+),(\d+) colour (\w\w)$/) {
        my %s = (name => $1, width => $2, height => $3, left => $4, top => $5, x => $6, y => $7,
                 colour => $8, head => $line, text => [], attr => []);
        for my $row (1 .. $s{height}) {
            my $t = <$in>;
            my $c = <$in>;
            die "screens.pl: $report ends inside screen $s{name}\n" unless defined $c;
            chomp($t, $c);
            $t =~ s/^t \d+ //;
            $c =~ s/^c \d+ //;
            push @{$s{text}}, $t;
            push @{$s{attr}}, [unpack '(A2)*', $c];
        }
        push @screens, \%s;
    }
}

sub screen_named {
    my ($name) = @_;
    for my $s (@screens) {
        return $s if $s->{name} eq $name;
    }
    die "screens.pl: no screen $name in $report\n";
}

# The program's screen: 0-based buffer row and column of its top left, and
# its size.
sub region {
    my ($s) = @_;
    my $w = $s->{width} - $s->{left} + 1;
    my $h = $s->{height} - $s->{top} + 1;
    return ($s->{top} - 1, $s->{left} - 1, $w < 80 ? $w : 80, $h < 25 ? $h : 25);
}

sub in_region {
    my ($s, $row, $col) = @_;
    my ($r0, $c0, $w, $h) = region($s);
    return $row >= $r0 && $row < $r0 + $h && $col >= $c0 && $col < $c0 + $w;
}

sub region_rows {
    my ($s) = @_;
    my ($r0, $c0, $w, $h) = region($s);
    my @rows;
    for my $r (0 .. $h - 1) {
        push @rows, [substr($s->{text}[$r0 + $r], $c0, $w), [@{$s->{attr}[$r0 + $r]}[$c0 .. $c0 + $w - 1]]];
    }
    return @rows;
}

sub runs {
    my @attr = @_;
    my @out;
    while (@attr) {
        my $a = shift @attr;
        my $n = 1;
        while (@attr && $attr[0] eq $a) { shift @attr; ++$n; }
        push @out, "$a*$n";
    }
    return join ' ', @out;
}

sub outside {
    my ($s) = @_;
    my @out;
    for my $r (0 .. $s->{height} - 1) {
        my $t = '';
        my @a;
        for my $c (0 .. $s->{width} - 1) {
            if (in_region($s, $r, $c)) {
                $t .= '#';
                push @a, '##';
            } else {
                $t .= substr($s->{text}[$r], $c, 1);
                push @a, $s->{attr}[$r][$c];
            }
        }
        push @out, sprintf("%3d %s", $r + 1, $t), sprintf("%3d %s", $r + 1, runs(@a));
    }
    return @out;
}

if ($command eq 'exit') {
    print "$exit\n";
} elsif ($command eq 'unkept') {
    print "$unkept\n";
} elsif ($command eq 'held') {
    print $held // '(no hold asked for)', "\n";
} elsif ($command eq 'unread') {
    print $unread // '(no input given)', "\n";
} elsif ($command eq 'text') {
    for my $row (region_rows(screen_named($arg))) {
        (my $t = $row->[0]) =~ s/ +$//;
        print "$t\n";
    }
} elsif ($command eq 'colours') {
    print runs(@{$_->[1]}), "\n" for region_rows(screen_named($arg));
} elsif ($command eq 'cursor') {
    my $s = screen_named($arg);
    printf "%d,%d\n", $s->{x} - $s->{left} + 1, $s->{y} - $s->{top} + 1;
} elsif ($command eq 'outside') {
    print "$_\n" for outside(screen_named($arg));
} elsif ($command eq 'whole') {
    my $s = {%{screen_named($arg)}};
    if (@more) {
        my ($at, $row, $col, $text) = @more;
        my ($x, $y) = split /,/, $at;
        my $r = $s->{top} - 1 + $row - 1;
        my $c = $s->{left} - 1 + $col - 1;
        $s->{text} = [@{$s->{text}}];
        $s->{attr} = [map { [@$_] } @{$s->{attr}}];
        substr($s->{text}[$r], $c, length $text) = $text;
        $s->{attr}[$r][$c + $_] = $s->{colour} for 0 .. length($text) - 1;
        $s->{x} = $s->{left} - 1 + $x;
        $s->{y} = $s->{top} - 1 + $y;
        $s->{head} = sprintf 'screen %s size %dx%d window %d,%d cursor %d,%d colour %s', $s->{name}, $s->{width},
            $s->{height}, $s->{left}, $s->{top}, $s->{x}, $s->{y}, $s->{colour};
    }
    (my $head = $s->{head}) =~ s/^screen \w+ //;
    print "$head\n";
    for my $r (0 .. $s->{height} - 1) {
        printf "%3d %s\n%3d %s\n", $r + 1, $s->{text}[$r], $r + 1, runs(@{$s->{attr}[$r]});
    }
} elsif ($command eq 'changed') {
    my $key = sub { my $s = shift; join "\n", "$s->{width}x$s->{height} $s->{left},$s->{top} $s->{x},$s->{y}",
        @{$s->{text}}, map { join '', @$_ } @{$s->{attr}} };
    my $before = $key->(screen_named('before'));
    print scalar(grep { $_->{name} eq 'during' && $key->($_) ne $before } @screens), "\n";
} elsif ($command eq 'cursors') {
    my %seen;
    for my $s (grep { $_->{name} eq 'during' } @screens) {
        $seen{sprintf "%d,%d", $s->{x} - $s->{left} + 1, $s->{y} - $s->{top} + 1} = 1;
    }
    print join(' ', sort keys %seen), "\n";
} elsif ($command eq 'during') {
    open my $d, '<', $arg or die "screens.pl: cannot read $arg: $!\n";
    my @drawn = map { chomp; $_ } <$d>;
    my $before = screen_named('before');
    my @before_rows = region_rows($before);
    my $before_outside = join "\n", outside($before);
    my ($n, $complete, %phases) = (0, 0);
    for my $s (grep { $_->{name} eq 'during' } @screens) {
        ++$n;
        my @bad;
        push @bad, 'cells outside its screen changed' if join("\n", outside($s)) ne $before_outside;
        my @rows = region_rows($s);
        # Each cell is as before, blank in the current colour, or what the
        # program draws, in the current colour; while the screen is being
        # cleared a cell may be blank in its old colour. Once anything is
        # drawn, nothing of before is left.
        my ($old, $new, $all, $spinner) = (0, 0, 1, '');
        for my $r (0 .. $#rows) {
            my ($t, $a) = @{$rows[$r]};
            for my $c (0 .. length($t) - 1) {
                my $ch = substr($t, $c, 1);
                my $want = substr(sprintf('%-80s', $drawn[$r] // ''), $c, 1);
                my $was = substr($before_rows[$r][0], $c, 1);
                my $was_attr = $before_rows[$r][1][$c];
                my $current = $a->[$c] eq $s->{colour};
                if ($ch eq $was && $a->[$c] eq $was_attr) {
                    ++$old;
                    $all = 0 if $want ne ' ';
                } elsif ($ch eq ' ' && $current) {
                    $all = 0 if $want ne ' ';
                } elsif ($ch eq ' ' && $a->[$c] eq $was_attr) {
                    ++$old;
                    $all = 0 if $want ne ' ';
                } elsif ($current && $want eq '*' && $ch =~ m{^[|/\\-]$}) {
                    ++$new;
                    $spinner = $ch;
                } elsif ($current && $want ne ' ' && $ch eq $want) {
                    ++$new;
                } else {
                    push @bad, sprintf("row %d column %d holds '%s' in colour %s", $r + 1, $c + 1, $ch, $a->[$c]);
                    $all = 0;
                    last;
                }
            }
        }
        push @bad, 'drawn on a screen not wholly cleared' if $old && $new;
        if ($all && !@bad) {
            ++$complete;
            $phases{$spinner} = 1 if $spinner ne '';
        }
        if (@bad) {
            print "screen $n seen during the run: $_\n" for @bad;
            print "  $_\n" for map { (my $t = $_->[0]) =~ s/ +$//; $t } @rows;
        }
    }
    printf "complete %d phases %s\n", $complete, join('', sort keys %phases);
} else {
    die "screens.pl: unknown command $command\n";
}
