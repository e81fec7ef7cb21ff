"""What the Linux bench (bench.py) and the DOS bench (dos/bench.py) share:
the cases, the USERS files made for them, the checking of bytes, the ending
of a bench run, and the summary's tables (summary.py)."""
import json
import os
import signal
import subprocess
import sys
from statistics import median

# The cases: USERS files with every record at LEVEL or a quarter of them
# (the others at OTHER), run at a level none of them has, at LEVEL with a
# quarter matching, and at LEVEL with all matching.
LEVEL, OTHER = 20, 30
MATCHES = ["none", "quarter", "all"]
MATCHING = {"none": "none", "quarter": "a quarter", "all": "all"}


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


def spread(values, form, always=True):
    """The median of values with the lowest and highest in brackets (unless
    always is false and they show alike)."""
    low, mid, high = min(values), median(values), max(values)
    if not always and form % low == form % high:
        return form % mid
    return (form + " (" + form + "-" + form + ")") % (mid, low, high)


def markdown(titles, aligns, rows):
    """A Markdown table: aligns "---:" or "---" a column."""
    return (["| " + " | ".join(titles) + " |", "|" + "".join(a + "|" for a in aligns)]
            + ["| " + " | ".join(cells) + " |" for cells in rows])


def write_between(path, begin, end, lines):
    """Puts lines in the file at path in place of those between the lines
    begin and end."""
    with open(path) as f:
        text = f.read().split("\n")
    if begin not in text or end not in text or text.index(end) < text.index(begin):
        raise BenchError("%s has no lines %s and %s" % (path, begin, end))
    text[text.index(begin) + 1:text.index(end)] = lines
    with open(path, "w") as f:
        f.write("\n".join(text))
