#!/usr/bin/env python3
"""tools/bench/summary.py [--docs FILE] FIGURES.json FIGURES.json FIGURES.json ...

The figures of three or more runs of one bench as one Markdown table, each
figure the median of the runs with the lowest and highest in brackets, so
that no run is chosen over another: the Linux bench's (bench.py --json,
make bench BENCH_JSON=FILE), or the DOS bench's (dos/bench.py --json), where
a figure the runs agree on stands alone. With --docs the table replaces that
bench's in FILE, between its lines BEGIN and END below (make bench-dos-docs
writes the DOS one so); else it is printed.
"""
import json
import sys
import textwrap
from statistics import median

sys.dont_write_bytecode = True  # nothing of the bench is left in the source tree
from common import BenchError  # noqa: E402

MARKS = {"Linux": ("<!-- The Linux table: tools/bench/summary.py --docs writes it. -->", "<!-- The end of the Linux table. -->"),
         "DOS": ("<!-- The DOS table: make bench-dos-docs writes it. -->", "<!-- The end of the DOS table. -->")}
MATCHING = {"none": "none", "quarter": "a quarter", "all": "all"}
COLUMNS = [("memroll/cat", "x cat"), ("memroll/read", "x read"), ("memroll/write", "x write"),
           ("memroll/cached", "x cached"), ("python/cat", "python / cat")]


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


def linux(runs):
    """The table, and what the prose around it quotes."""
    rows = []
    for i, row in enumerate(runs[0]["rows"]):
        alike = [run["rows"][i] for run in runs]
        rows.append([format(row["records"], ","), MATCHING[row["matching"]]]
                    + [spread([r[key] for r in alike], "%.2f") for key, _ in COLUMNS]
                    + [spread([r["peak"] for r in alike], "%d")])
    table = markdown(["records", "matching"] + [title for _, title in COLUMNS] + ["peak KiB"],
                     ["---:", "---"] + ["---:"] * (len(COLUMNS) + 1), rows)
    notes = ["replacing the bulletin at %s records, all matching: %s x creating it"
             % (format(int(n), ","), spread([run["replace"][n] for run in runs], "%.2f")) for n in ("1000", "1000000")]
    if all(run["pane"] for run in runs):
        notes.append("in a tmux pane: %s x the redirected run; restored in %d of %d runs" % (
            spread([run["pane"]["ratio"] for run in runs], "%.2f"), sum(run["pane"]["restored"] for run in runs),
            len(runs)))
    notes.append("%d runs of %s rounds; load average from %.1f to %.1f; targets missed: %d" % (
        len(runs), "/".join(sorted({str(run["rounds"]) for run in runs})),
        min(min(run["load"]) for run in runs), max(max(run["load"]) for run in runs),
        sum(not passed for run in runs for passed, _ in run["verdicts"])))
    return table, notes


def dos(runs):
    """The table with its closing lines, and nothing more to quote."""
    def key(r):
        return r["cycles"], r["records"], r["matching"], r["output"]
    first = runs[0]
    if any([key(r) for r in run["rows"]] != [key(r) for r in first["rows"]] for run in runs[1:]):
        raise BenchError("the runs do not hold the same cases")
    cycles = sorted({r["cycles"] for r in first["rows"]})
    rows = []
    for records, matching, output in [key(r)[1:] for r in first["rows"] if r["cycles"] == cycles[0]]:
        cells = [format(records, ","), MATCHING[matching], output]
        for c in cycles:
            at = [i for i, r in enumerate(first["rows"]) if key(r) == (c, records, matching, output)]
            alike = [run["rows"][i] for run in runs for i in at]
            cells += [spread([r["memroll ms"] for r in alike], "%.1f", False),
                      spread([r["floor ms"] for r in alike], "%.1f", False),
                      spread([r["ratio"] for r in alike], "%.2f", False)]
        rows.append(cells)
    table = markdown(["records", "matching", "output"]
                     + ["memroll ms at %d | floor ms | x floor" % c for c in cycles],
                     ["---:", "---", "---"] + ["---:"] * 3 * len(cycles), rows)
    missed = [sum(not passed for passed, _ in run["verdicts"]) for run in runs]
    table += [""] + textwrap.wrap(
        "MEMROLL.EXE of %s bytes; %d bench runs, each program run %s times a case; "
        "cases of the target missed: %s of %d." % (
            " and ".join(format(s, ",") for s in sorted({run["exe bytes"] for run in runs})), len(runs),
            "/".join(sorted({str(run["runs"]) for run in runs})),
            ", ".join(str(m) for m in missed), len(first["verdicts"])), 80)
    return table, []


def main(argv):
    docs = None
    if argv[:1] == ["--docs"]:
        docs, argv = argv[1], argv[2:]
    if len(argv) < 3:
        raise BenchError("give the figures of at least three bench runs")
    runs = []
    for path in argv:
        with open(path) as f:
            runs.append(json.load(f))
    bench = "DOS" if all("exe bytes" in run for run in runs) else "Linux"
    if any(("exe bytes" in run) != (bench == "DOS") for run in runs):
        raise BenchError("the figures are of both benches")
    table, notes = (dos if bench == "DOS" else linux)(runs)
    if docs is None:
        print("\n".join(table + ([""] + notes if notes else [])))
        return
    begin, end = MARKS[bench]
    with open(docs) as f:
        text = f.read().split("\n")
    if begin not in text or end not in text or text.index(end) < text.index(begin):
        raise BenchError("%s has no lines %s and %s" % (docs, begin, end))
    text[text.index(begin) + 1:text.index(end)] = table
    with open(docs, "w") as f:
        f.write("\n".join(text))
    print("summary: the %s table in %s rewritten" % (bench, docs))
    for line in notes:
        print(line)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (BenchError, OSError, ValueError, KeyError) as e:
        sys.exit("summary: %s" % e)
