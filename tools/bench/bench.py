#!/usr/bin/env python3
"""tools/bench/bench.py BUILD_DIR DATA_DIR [--memroll PATH] [--json FILE]

Times memroll (BUILD_DIR/memroll unless --memroll names another) against
`cat USERS_file > /dev/null` and against the floors under it (bench_floor: a
program that only reads the file in memroll's pieces, one that also writes
memroll's bulletin from one buffer that holds it, and one that writes as many
bytes from a buffer that stays in the cache), on USERS files of 1,000, 100,000
and 1,000,000 records with none, a quarter and all of them at the level, made
under DATA_DIR. Beside them a Python script that makes the same bulletin
(roster.py). Then the same run in an 80x25 tmux pane (pane.py).

Page cache warm, standard output on /dev/null, no controlling terminal,
LC_ALL=C. The programs of a case are timed in rounds, one run of each per
round, in an order that turns from round to round, so that whatever the
machine does meanwhile falls on all of them alike, and all on one CPU, the
idlest when the case starts; each figure is the median over BENCH_ROUNDS
(default 21, at least 9) rounds of the ratio of two runs of the same round.

Prints the table and PASS or FAIL for each target, each judged against the
write floor of the same rounds (TARGETS; the ratios to cat are figures);
exits 1 if a target is missed, 2 if the bench could not run or measured
memroll below a floor (a fault of the measuring, not a result). --json writes
the figures to FILE for summary.py.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
from statistics import median

sys.dont_write_bytecode = True  # nothing of the bench is left in the source tree
import pane  # noqa: E402
from common import (LEVEL, MATCHES, BenchError, conclude, level_of, run, same_bytes, users_files,  # noqa: E402
                    within)

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [1000, 100000, 1000000]
PYTHON_ROUNDS = 9      # the Python script is slow and only stands beside the targets
# Medians of ratios move by a percent or two from run to run: a floor counts
# as undercut only below this.
FLOOR_SLACK = 0.98
# Peak memory must not grow with the file: from 100,000 records on every fixed
# buffer is full, so the typical (median) peaks at 100,000 and 1,000,000 may
# differ only by what moves from run to run anyway (the kernel maps more or
# fewer pages of the loader and the C library each time; the peak of
# /bin/true moves by some 100 KiB). A file of 1,000 records fills the read
# buffer only in part, so its peak may be lower, never higher.
PEAK_LIMIT, PEAK_SLACK = 2048, 96
# The time targets, as memroll's time over the write floor's in the same
# rounds: (records, matching, what, at most). With nothing picked memroll
# does no more than the floor but look at each record: 1.05. Picking, folding
# and laying out the names is memroll's own work, which the floor does not
# do; those limits stand well above what runs measure (1.05 to 1.11 with a
# quarter, 1.09 to 1.17 with all, 1.11 to 1.16 at the start), so that only a
# slower roster or start misses them.
TARGETS = ((1000000, "none", "none matching", 1.05),
           (1000000, "quarter", "a quarter matching", 1.20),
           (1000000, "all", "all matching", 1.25),
           (1000, "all", "all matching (the start)", 1.25))


class Runner:
    """Runs a program once through bench_run: wall microseconds and peak KiB."""

    def __init__(self, helpers, bulletin):
        self.path = os.path.join(helpers, "bench_run")
        self.bulletin = bulletin
        # cat's start depends on the locale (under C.UTF-8 it first opens some
        # fourteen files of it): every program runs in the plain one.
        self.env = dict(os.environ, LC_ALL="C")

    def once(self, command, keep=False):
        """Each run creates its bulletin: the last one is removed first. With
        keep, it stays, written out to disk as yesterday's would be."""
        if keep:
            with open(self.bulletin, "rb") as f:
                os.fsync(f.fileno())
        elif os.path.exists(self.bulletin):
            os.unlink(self.bulletin)
        out = subprocess.run([self.path, *command], env=self.env, capture_output=True, text=True, check=True).stdout
        wall, peak, code = map(int, out.split())
        if code != 0:
            raise BenchError("%s exited with %d" % (" ".join(command), code))
        return wall, peak


def in_rounds(runner, programs, rounds):
    """One run of each program per round, the order turned by one each round
    and reversed every other cycle, so that each program comes before and
    after each other. Returns {name: [(wall, peak), ...]}, one per round."""
    names = list(programs)
    runs = {name: [] for name in names}
    for i in range(rounds):
        k = i % len(names)
        order = names[k:] + names[:k]
        if i // len(names) % 2:
            order.reverse()
        for name in order:
            runs[name].append(runner.once(programs[name]))
    return runs


def idlest_cpu(allowed):
    """The CPU of allowed that was idle longest over a tenth of a second."""
    def idle():
        with open("/proc/stat") as f:
            return {int(w[0][3:]): int(w[4]) for w in map(str.split, f) if w[0][3:].isdigit()}
    before = idle()
    time.sleep(0.1)
    after = idle()
    return max(allowed, key=lambda cpu: after.get(cpu, 0) - before.get(cpu, 0))


def ratio(runs, a, b):
    """The median over rounds of a's wall over b's in the same round."""
    return median(x[0] / y[0] for x, y in zip(runs[a], runs[b]))


def users_name(n, kind):
    return "USERS-%d-%s" % (n, kind)


def case(runner, memroll, helpers, data, n, match, rounds):
    users = os.path.join(data, users_name(n, "quarter" if match == "quarter" else "all"))
    level = str(level_of(match))
    bulletin, reference = runner.bulletin, os.path.join(data, "reference")
    floor = os.path.join(helpers, "bench_floor")
    python = [sys.executable, os.path.join(HERE, "roster.py"), users, bulletin, level]
    # memroll's bulletin, for the floors that write it, and the Python
    # script's, which must be the same bytes.
    runner.once([memroll, users, bulletin, level])
    os.replace(bulletin, reference)
    runner.once(python)
    with open(reference, "rb") as a, open(bulletin, "rb") as b:
        same_bytes(a.read(), b.read(), "the Python script's bulletin for %s at level %s" % (users, level),
                   ("memroll", "the Python script"))
    cat = ["/bin/cat", users]
    runs = in_rounds(runner, {
        "memroll": [memroll, users, bulletin, level],
        "cat": cat,
        "read": [floor, users],
        "write": [floor, users, bulletin, reference],
        "cached": [floor, "--cached", users, bulletin, reference],
    }, rounds)
    python_runs = in_rounds(runner, {"python": python, "cat": cat}, PYTHON_ROUNDS)
    peaks = sorted(peak for _, peak in runs["memroll"])
    return {
        "records": n, "matching": match,
        **{"memroll/" + f: ratio(runs, "memroll", f) for f in ("cat", "read", "write", "cached")},
        "python/cat": ratio(python_runs, "python", "cat"),
        "memroll ms": median(w for w, _ in runs["memroll"]) / 1000,
        "cat ms": median(w for w, _ in runs["cat"]) / 1000,
        "peak": peaks[-1], "typical peak": median(peaks),
    }


def replace_cost(runner, memroll, data, n, rounds):
    """What replacing the last run's bulletin costs beside creating it: the
    median over pairs in turn of a replacing run over a creating one."""
    users = os.path.join(data, users_name(n, "all"))
    command = [memroll, users, runner.bulletin, str(LEVEL)]
    runner.once(command)
    ratios = []
    for i in range(rounds):
        walls = {keep: runner.once(command, keep)[0] for keep in ((True, False) if i % 2 else (False, True))}
        ratios.append(walls[True] / walls[False])
    return median(ratios)


def verdicts(figures):
    """(passed, text) for each target. Every time is judged against the write
    floor timed in the same rounds: reading the file in memroll's pieces and
    writing memroll's own bulletin, which whatever else the machine runs
    slows as it slows memroll. The ratios to cat are figures only."""
    rows, terminal = figures["rows"], figures["pane"]
    at = {(r["records"], r["matching"]): r for r in rows}
    out = [within(at[n, match]["memroll/write"], limit, "%s records, %s" % (format(n, ","), text), "the write floor")
           for n, match, text, limit in TARGETS]
    worst = max(r["peak"] for r in rows)
    out.append((worst <= PEAK_LIMIT, "peak memory at most %d KiB (at most %d)" % (worst, PEAK_LIMIT)))
    gap = max(abs(at[100000, m]["typical peak"] - at[1000000, m]["typical peak"]) for m in MATCHES)
    small_above = any(at[1000, m]["typical peak"] > at[1000000, m]["typical peak"] for m in MATCHES)
    out.append((gap <= PEAK_SLACK and not small_above,
                "peak memory flat: typical peaks at 100,000 and 1,000,000 records %d KiB apart (at most %d), "
                "1,000 no higher" % (gap, PEAK_SLACK)))
    if terminal is None:
        out.append((False, "terminal: tmux is not installed"))
    else:
        out.append((terminal["ratio"] <= 2.0, "in a tmux pane: %.3f x the redirected run (at most 2.0)" % terminal["ratio"]))
        out.append((terminal["restored"], "the pane ends restored: normal screen, same text and cursor"))
    return out


def report(figures):
    rounds, load = figures["rounds"], figures["load"]
    print("memroll against cat and its floors, page cache warm, standard output on /dev/null, no terminal,")
    print("LC_ALL=C;", end=" ")
    print("each ratio the median over %d rounds (%d at 1,000 records) of two runs of the same round," % (rounds, rounds * 5))
    print("python's over %d; load average %.1f at the start, %.1f at the end; %.0f s" % (
        PYTHON_ROUNDS, load[0], load[1], figures["seconds"]))
    print()
    print("%10s  %-8s  %5s  %6s  %7s  %8s  %10s  %10s  %6s  %8s" % (
        "records", "matching", "x cat", "x read", "x write", "x cached", "python/cat", "memroll ms", "cat ms", "peak KiB"))
    for r in figures["rows"]:
        print("%10s  %-8s  %5.2f  %6.2f  %7.2f  %8.2f  %10.2f  %10.1f  %6.1f  %8d" % (
            format(r["records"], ","), r["matching"], r["memroll/cat"], r["memroll/read"], r["memroll/write"],
            r["memroll/cached"], r["python/cat"], r["memroll ms"], r["cat ms"], r["peak"]))
    print()
    print("x cat, x read ...: memroll's time over cat's and over each floor's (tools/bench/floor.cpp):")
    print("  read: reads the file in memroll's pieces and does nothing with it;")
    print("  write: reads so and writes memroll's bulletin, 64 KiB a write, from one buffer that holds it all;")
    print("  cached: the same, every write from one 64 KiB buffer that stays in the cache.")
    print("python: tools/bench/roster.py, the same bulletin from a short script (checked byte for byte).")
    print("peak: memroll's largest resident set over its runs (ru_maxrss): its code, the C library pages")
    print("it touches, its stack and its fixed buffers; the forked runner holds %d KiB of it." % figures["fork peak"])
    print("Each run above creates its bulletin. Replacing the last run's bulletin instead (written out")
    print("to disk first) takes %.2f times as long at 1,000 records, all matching, and %.2f times at"
          % (figures["replace"]["1000"], figures["replace"]["1000000"]))
    print("1,000,000: the filesystem's work of emptying it.")
    if figures["pane"] is not None:
        print()
        print("the same 1,000,000-record run, a quarter matching, in an 80x25 tmux pane, median of %d runs" % rounds)
        print("%6s  %10s  %13s" % ("ratio", "pane ms", "redirected ms"))
        print("%6.3f  %10.1f  %13.1f" % tuple(figures["pane"][k] for k in ("ratio", "pane ms", "redirected ms")))
    print()


def main():
    parser = argparse.ArgumentParser(usage="%(prog)s BUILD_DIR DATA_DIR [--memroll PATH] [--json FILE]")
    parser.add_argument("build")
    parser.add_argument("data")
    parser.add_argument("--memroll")
    parser.add_argument("--json")
    args = parser.parse_args()
    rounds = int(os.environ.get("BENCH_ROUNDS", "21"))
    if rounds < 9:
        raise BenchError("BENCH_ROUNDS must be at least 9 (a median of fewer is noise)")
    helpers = os.path.join(args.build, "tools", "bench")
    memroll = os.path.abspath(args.memroll or os.path.join(args.build, "memroll"))
    if not os.access(memroll, os.X_OK) or not os.path.exists(os.path.join(helpers, "bench_floor")):
        raise BenchError("no memroll at %s or no helpers in %s (configure with -DMEMROLL_BENCH=ON)" % (memroll, helpers))
    os.makedirs(args.data, exist_ok=True)
    data = os.path.abspath(args.data)
    runner = Runner(helpers, os.path.join(data, "BULLETIN"))
    figures = {"rounds": rounds, "load": [os.getloadavg()[0]]}
    started = time.monotonic()
    users_files(os.path.join(helpers, "bench_gen"), data, SIZES, users_name)

    # Each case runs on one CPU, the idlest at its start: a run's speed
    # depends on the CPU it lands on (on a virtual machine, on what the host
    # runs beside it), and unpinned, the runs of a round land on different ones.
    allowed = os.sched_getaffinity(0)

    def pinned(measure, *a):
        os.sched_setaffinity(0, {idlest_cpu(allowed)})
        return measure(*a)

    # At 1,000 records a run is mostly the start of a process, which the
    # scheduler of a busy machine jitters most: five times the rounds there.
    def rounds_for(n):
        return rounds * 5 if n <= 1000 else rounds

    figures["rows"] = [pinned(case, runner, memroll, helpers, data, n, m, rounds_for(n)) for n in SIZES for m in MATCHES]
    figures["replace"] = {str(n): pinned(replace_cost, runner, memroll, data, n, rounds_for(n)) for n in (1000, 1000000)}
    figures["pane"] = None
    if shutil.which("tmux"):
        quarter = [memroll, os.path.join(data, "USERS-1000000-quarter"), runner.bulletin, str(LEVEL)]
        # Not pinned: tmux draws the pane on a CPU of its own, as a terminal would.
        os.sched_setaffinity(0, allowed)
        tty, redirected, restored, before, after = pane.terminal_row(runner.path, quarter, rounds, data)
        figures["pane"] = {"ratio": median(tty) / median(redirected), "pane ms": median(tty) / 1000,
                           "redirected ms": median(redirected) / 1000, "restored": restored}
        if not restored:
            print("bench: the pane before:\n%s\nand after:\n%s" % (before, after), file=sys.stderr)
    out = subprocess.run([runner.path, "--fork-only"], capture_output=True, text=True, check=True).stdout
    figures["fork peak"] = int(out.split()[1])
    figures["load"].append(os.getloadavg()[0])
    figures["seconds"] = time.monotonic() - started

    report(figures)
    missed = conclude(figures, verdicts(figures), args.json)
    # memroll does all that a floor does and more: measured below one, it
    # shows a fault of the measuring, not a result.
    undercut = ["%s records, %s: %.2f x %s" % (format(r["records"], ","), r["matching"], r["memroll/" + f], f)
                for r in figures["rows"] for f in ("read", "write", "cached") if r["memroll/" + f] < FLOOR_SLACK]
    if undercut:
        raise BenchError("memroll came out below a floor, a fault of the measuring: " + "; ".join(undercut))
    return 1 if missed else 0


if __name__ == "__main__":
    run(main, "bench")
