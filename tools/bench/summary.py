#!/usr/bin/env python3
"""tools/bench/summary.py FIGURES.json FIGURES.json FIGURES.json ...

The figures of three or more bench runs (bench.py --json, make bench
BENCH_JSON=FILE) as one Markdown table: each figure the median of the runs,
with the lowest and highest in brackets, so that no run is chosen over another.
"""
import json
import sys
from statistics import median

COLUMNS = [("memroll/cat", "x cat"), ("memroll/read", "x read"), ("memroll/write", "x write"),
           ("memroll/cached", "x cached"), ("python/cat", "python / cat")]
MATCHING = {"none": "none", "quarter": "a quarter", "all": "all"}


def spread(values, form="%.2f"):
    return (form + " (" + form + "-" + form + ")") % (median(values), min(values), max(values))


def main(paths):
    if len(paths) < 3:
        sys.exit("summary: give the figures of at least three bench runs")
    runs = [json.load(open(p)) for p in paths]
    print("| records | matching | " + " | ".join(title for _, title in COLUMNS) + " | peak KiB |")
    print("|---:|---|" + "---:|" * (len(COLUMNS) + 1))
    for i, row in enumerate(runs[0]["rows"]):
        rows = [run["rows"][i] for run in runs]
        cells = [spread([r[key] for r in rows]) for key, _ in COLUMNS]
        print("| %s | %s | %s | %s |" % (format(row["records"], ","), MATCHING[row["matching"]], " | ".join(cells),
                                         spread([r["peak"] for r in rows], "%d")))
    print()
    for n in ("1000", "1000000"):
        print("replacing the bulletin at %s records, all matching: %s x creating it"
              % (format(int(n), ","), spread([run["replace"][n] for run in runs])))
    if all(run["pane"] for run in runs):
        print("in a tmux pane: %s x the redirected run; restored in %d of %d runs" % (
            spread([run["pane"]["ratio"] for run in runs]), sum(run["pane"]["restored"] for run in runs), len(runs)))
    print("%d runs of %s rounds; load average from %.1f to %.1f; targets missed: %d" % (
        len(runs), "/".join(sorted({str(run["rounds"]) for run in runs})),
        min(min(run["load"]) for run in runs), max(max(run["load"]) for run in runs),
        sum(not passed for run in runs for passed, _ in run["verdicts"])))


if __name__ == "__main__":
    main(sys.argv[1:])
