#!/usr/bin/env python3
"""tools/bench/dos/summary.py [--docs FILE] FIGURES.json FIGURES.json FIGURES.json ...

The figures of three or more DOS bench runs (tools/bench/dos/bench.py --json)
as one Markdown table: each figure the median of the runs, with the lowest and
highest in brackets. With --docs the table replaces the one in FILE between
the lines BEGIN and END below (make bench-dos-docs); else it is printed.
"""
import json
import sys
import textwrap
from statistics import median

BEGIN = "<!-- The DOS table: make bench-dos-docs writes it. -->"
END = "<!-- The end of the DOS table. -->"
MATCHING = {"none": "none", "quarter": "a quarter", "all": "all"}


def spread(values, form):
    low, mid, high = min(values), median(values), max(values)
    if form % low == form % high:
        return form % mid
    return (form + " (" + form + "-" + form + ")") % (mid, low, high)


def table(runs):
    first = runs[0]
    for run in runs[1:]:
        if [(r["cycles"], r["records"], r["matching"], r["output"]) for r in run["rows"]] != \
                [(r["cycles"], r["records"], r["matching"], r["output"]) for r in first["rows"]]:
            sys.exit("summary: the runs do not hold the same cases")
    sizes = sorted({run["exe bytes"] for run in runs})
    cycles = sorted({r["cycles"] for r in first["rows"]})
    cases = [(r["records"], r["matching"], r["output"]) for r in first["rows"] if r["cycles"] == cycles[0]]
    lines = ["| records | matching | output | " + " | ".join(
                 "memroll ms at %d | floor ms | x floor" % c for c in cycles) + " |",
             "|---:|---|---|" + "---:|" * 3 * len(cycles)]
    for records, matching, output in cases:
        cells = []
        for c in cycles:
            at = [i for i, r in enumerate(first["rows"])
                  if (r["cycles"], r["records"], r["matching"], r["output"]) == (c, records, matching, output)]
            rows = [run["rows"][i] for run in runs for i in at]
            cells += [spread([r["memroll ms"] for r in rows], "%.1f"), spread([r["floor ms"] for r in rows], "%.1f"),
                      spread([r["ratio"] for r in rows], "%.2f")]
        lines.append("| %s | %s | %s | %s |" % (format(records, ","), MATCHING[matching], output, " | ".join(cells)))
    lines.append("")
    missed = [sum(not passed for passed, _ in run["verdicts"]) for run in runs]
    lines += textwrap.wrap("MEMROLL.EXE of %s bytes; %d bench runs, each program run %s times a case; "
                           "cases of the target missed: %s of %d." % (
                               " and ".join(format(s, ",") for s in sizes), len(runs),
                               "/".join(sorted({str(run["runs"]) for run in runs})),
                               ", ".join(str(m) for m in missed), len(first["verdicts"])), 80)
    return lines


def main(argv):
    docs = None
    if argv[:1] == ["--docs"]:
        docs, argv = argv[1], argv[2:]
    if len(argv) < 3:
        sys.exit("summary: give the figures of at least three bench runs")
    runs = []
    for path in argv:
        with open(path) as f:
            runs.append(json.load(f))
    lines = table(runs)
    if docs is None:
        print("\n".join(lines))
        return
    with open(docs) as f:
        text = f.read().split("\n")
    if BEGIN not in text or END not in text or text.index(END) < text.index(BEGIN):
        sys.exit("summary: %s has no lines %s and %s" % (docs, BEGIN, END))
    text[text.index(BEGIN) + 1:text.index(END)] = lines
    with open(docs, "w") as f:
        f.write("\n".join(text))
    print("summary: the DOS table in %s rewritten" % docs)


if __name__ == "__main__":
    main(sys.argv[1:])
