"""What the Linux bench (bench.py) and the DOS bench (dos/bench.py) share:
the cases, the USERS files made for them, the checking of bytes, the
judging of a time against its floor and the ending of a bench run; one
summary (summary.py) makes both benches' tables."""
import json
import os
import signal
import subprocess
import sys

# The cases: USERS files with every record at LEVEL or a quarter of them
# (the others at OTHER), run at a level none of them has, at LEVEL with a
# quarter matching, and at LEVEL with all matching.
LEVEL, OTHER = 20, 30
MATCHES = ["none", "quarter", "all"]


class BenchError(Exception):
    pass


def level_of(match):
    return LEVEL + 1 if match == "none" else LEVEL


def users_files(gen, data, sizes, name):
    """Two files per size, made by bench_gen (gen) under data as name(n,
    "all"|"quarter"): every record at LEVEL, and a quarter of them; each
    made again when missing, of another size or older than gen."""
    for n in sizes:
        for kind, every in (("all", 1), ("quarter", 4)):
            path = os.path.join(data, name(n, kind))
            if (not os.path.exists(path) or os.path.getsize(path) != n * 400
                    or os.path.getmtime(gen) > os.path.getmtime(path)):
                subprocess.run([gen, path, str(n), str(LEVEL), str(every), str(OTHER)], check=True)


def first_difference(a, b, names=("memroll", "the floor")):
    """Where a and b part, with the bytes around it in hex."""
    at = 0
    while at < len(a) and at < len(b) and a[at] == b[at]:
        at += 1

    def window(x):
        return " ".join(("[%02x]" if i == at else "%02x") % x[i] for i in range(max(0, at - 16), min(len(x), at + 16)))
    width = max(len(n) for n in names) + 1
    return "first difference at byte %d (%s %d bytes, %s %d)\n  %-*s %s\n  %-*s %s" % (
        at, names[0], len(a), names[1], len(b), width, names[0] + ":", window(a), width, names[1] + ":", window(b))


def same_bytes(a, b, what, names=("memroll", "the floor")):
    """Fails, saying where, unless b (what) is the same bytes as a, names[0]'s."""
    if a != b:
        raise BenchError("%s differs from %s's: %s" % (what, names[0], first_difference(a, b, names)))


def within(ratio, limit, case, floor="the floor"):
    """A time target's verdict (passed, text): the ratio of memroll's time
    to the floor's, to two places, at most limit."""
    ratio = round(ratio, 2)
    return ratio <= limit, "%s: %.2f x %s (at most %.2f)" % (case, ratio, floor, limit)


def conclude(figures, verdicts, json_path):
    """Prints the verdicts (passed, text), keeps them and writes the figures
    to json_path when given. Returns the number of targets missed."""
    figures["verdicts"] = verdicts
    for passed, text in verdicts:
        print("PASS " if passed else "FAIL ", text)
    if json_path:
        with open(json_path, "w") as f:
            json.dump(figures, f, indent=1)
    return sum(not passed for passed, _ in verdicts)


def run(main, name):
    """Runs a bench's main: exits with what it returns, 2 when the bench
    could not run, 130 when interrupted. Ended from outside, it unwinds, so
    that what it started ends first."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        sys.exit(main())
    except (BenchError, subprocess.CalledProcessError, OSError) as e:
        print("%s:" % name, e, file=sys.stderr)
        sys.exit(2)
    except KeyboardInterrupt:
        sys.exit(130)
