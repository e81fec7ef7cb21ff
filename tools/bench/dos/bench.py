#!/usr/bin/env python3
"""tools/bench/dos/bench.py BUILD_DIR DOS_BUILD_DIR DATA_DIR [options]

Times MEMROLL.EXE against FLOOR.EXE (tools/bench/dos/floor.cpp: the same job,
the same bulletin and standard output, done as leanly as DOS allows) in a
headless DOSBox at fixed cycles (3000, about a 386SX, and 20000), on USERS
files of 1,000 and 10,000 records with none, a quarter and all of them at the
level, standard output to NUL and to the screen. Emulated time, from the BIOS
tick count as TICKS.EXE reads it: it waits for the tick to change before a
run, and after the run counts the turns of its loop until the next change, a
whole tick of which it has counted first, so a run is timed to a fraction of
the 55 ms tick. Every program is timed RUNS times, in turn with the other;
each figure is the median. At fixed cycles the emulated time of a run does
not depend on how busy the host is.

First the bulletin and standard output of both programs are compared byte for
byte on every file, on the bundled sample (mkusers) and on a file of odd
names and dates: the floor must do the same job. Every timed run must then
leave that bulletin again.

BUILD_DIR holds the host's bench_gen and mkusers (-DMEMROLL_BENCH=ON);
DOS_BUILD_DIR the DOS build's MEMROLL.EXE and tools/bench/dos/TICKS.EXE and
FLOOR.EXE.

  --exe PATH    the MEMROLL.EXE to time (default: DOS_BUILD_DIR's)
  --runs N      runs of each program in each case (default 5)
  --no-target   print the target's verdict but do not fail on it
  --json FILE   the figures, for tools/bench/summary.py
  --jobs N      DOSBox sessions at a time (default 4)
  --case C      only case C, as CYCLES:RECORDS:MATCHING:OUTPUT (3000:10000:all:NUL);
                may be given again

Exits 1 if the target is missed (memroll at most 1.20 x the floor at 10,000
records, all and none matching, at 3000 cycles, either output), 2 if the
bench could not run or the floor's bytes differ from memroll's.
"""
import argparse
import concurrent.futures
import datetime
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from statistics import median

sys.dont_write_bytecode = True  # nothing of the bench is left in the source tree
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from common import (LEVEL, MATCHES, OTHER, BenchError, conclude, first_difference, level_of, run,  # noqa: E402
                    same_bytes, users_files, within)

SIZES = [1000, 10000]
OUTPUTS = ["NUL", "screen"]
CYCLES = [3000, 20000]
TARGET_CYCLES, TARGET_RECORDS, TARGET_MATCHES, TARGET = 3000, 10000, ("all", "none"), 1.20
MS_PER_TICK = 65536 / 1193182 * 1000
TICKS_A_DAY = 0x1800B0
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))


def users_name(n, match):
    """The 8.3 name of a USERS file: U1KALL, U10KQRT."""
    return "U%dK%s" % (n // 1000, "QRT" if match == "quarter" else "ALL")


def dosbox_conf(root, cycles):
    return ("[sdl]\nfullscreen=false\noutput=surface\n"
            "[dosbox]\nmachine=svga_s3\nmemsize=4\n"
            "[cpu]\ncore=normal\ncputype=386\ncycles=fixed %d\n"
            "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
            "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n[joystick]\njoysticktype=none\n"
            "[serial]\nserial1=disabled\nserial2=disabled\n[dos]\nxms=false\nems=false\numb=false\n"
            "[autoexec]\nmount c \"%s\"\nc:\ncall RUN.BAT\nexit\n" % (cycles, root))


def dos_session(dosbox, root, cycles, lines, limit=900):
    """Runs the batch lines in a headless DOSBox with C: at root."""
    with open(os.path.join(root, "RUN.BAT"), "wb") as f:
        f.write(("@ECHO OFF\r\n" + "".join(l + "\r\n" for l in lines)).encode())
    conf = os.path.join(root, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(dosbox_conf(root, cycles))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=root)
    with subprocess.Popen(["timeout", "-k", "5", str(limit), dosbox, "-conf", conf], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, start_new_session=True) as p:
        running.add(p)
        try:
            out = p.communicate()[0]
        finally:
            running.discard(p)
    if p.returncode != 0:
        log = out.decode(errors="replace").strip().splitlines()[-5:]
        raise BenchError("DOSBox ended with %d%s; the end of its log:\n  %s" % (
            p.returncode, " (timed out after %d s)" % limit if p.returncode == 124 else "", "\n  ".join(log)))


# The DOSBox sessions running, each in a process group of its own: ended
# when the bench is interrupted or one of them fails.
running = set()


def stop_sessions():
    for p in list(running):
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def make_users(build, data):
    """The USERS files, remade when bench_gen is newer; the sample from mkusers."""
    gen = os.path.join(build, "tools", "bench", "bench_gen")
    mkusers = os.path.join(build, "mkusers")
    for tool in (gen, mkusers):
        if not os.access(tool, os.X_OK):
            raise BenchError("no %s (configure %s with -DMEMROLL_BENCH=ON)" % (tool, build))
    users_files(gen, data, SIZES, users_name)
    subprocess.run([mkusers, os.path.join(SOURCE, "examples", "sample-users.txt"), os.path.join(data, "SAMPLE")],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(data, "ODD"), "wb") as f:
        f.write(odd_users())


def odd_users():
    """Records that take every path of the letter case and the dates: names
    with a line feed, the bytes around the letters, bytes above 127; stamps
    of yesterday, today and tomorrow (DOSBox has the host's date), letters
    where digits belong, the years either side of the 1979 window."""
    today = datetime.date.today()
    stamps = [(today + datetime.timedelta(days=d)).strftime("%y%m%d").encode() for d in (-1, 0, 1)]
    stamps += [b"000000", b"00000O", b"781231", b"790101", b"991231", b"000101", b"2a1231", b"a91231",
               stamps[1][:4] + b"3a", stamps[1][:4] + b"0a", b" 91231", b"\xff\xff\xff\xff\xff\xff"]
    names = [b"Line\nFeed", b"\n" * 25, b"@AZ[`az{", bytes(range(0x3c, 0x55)), bytes(range(0x5b, 0x74)),
             bytes(range(0x75, 0x8e)), bytes(range(0xe1, 0xfa)), b"mIxEd CaSe o'Brien-Smith", b"\x00" * 25]
    records = []
    for i, stamp in enumerate(stamps):
        for j, name in enumerate(names):
            record = bytearray(b" " * 400)
            record[0:25] = name.ljust(25, b" ")[:25]
            record[107] = LEVEL if (i + j) % 5 else OTHER
            record[185:191] = stamp
            records.append(bytes(record))
    return b"".join(records) + b"partial record, not read"


def put_programs(root, exe, floor, ticks):
    for src, name in ((exe, "MEMROLL.EXE"), (floor, "FLOOR.EXE"), (ticks, "TICKS.EXE")):
        shutil.copyfile(src, os.path.join(root, name))


def check_same_bytes(args, data, exe, floor, ticks, bulletins):
    """Both programs on every file, standard output to a file: the bytes must
    be the same. Keeps memroll's bulletins in bulletins[users, level]."""
    checks = [(users_name(n, m), level_of(m)) for n in SIZES for m in MATCHES] + [
        ("SAMPLE", 20), ("SAMPLE", 10), ("ODD", LEVEL), ("ODD", OTHER)]
    with tempfile.TemporaryDirectory(prefix="check-", dir=data) as root:
        put_programs(root, exe, floor, ticks)
        lines = []
        for i, (users, level) in enumerate(checks):
            shutil.copyfile(os.path.join(data, users), os.path.join(root, "U%d" % i))
            for prog in ("MEMROLL", "FLOOR"):
                lines.append("%s.EXE U%d %sB%d %d >%sO%d" % (prog, i, prog[0], i, level, prog[0], i))
        dos_session(args.dosbox, root, 20000, lines)
        for i, (users, level) in enumerate(checks):
            for what, prefix in (("bulletin", "B"), ("standard output", "O")):
                got = []
                for prog in "MF":
                    path = os.path.join(root, "%s%s%d" % (prog, prefix, i))
                    if not os.path.exists(path):
                        raise BenchError("%s made no %s for %s at level %d" % (
                            "MEMROLL.EXE" if prog == "M" else "FLOOR.EXE", what, users, level))
                    with open(path, "rb") as f:
                        got.append(f.read())
                same_bytes(*got, "the floor's %s for %s at level %d" % (what, users, level))
                if prefix == "B":
                    bulletins[users, level] = got[0]
    return len(checks)


def timed_case(args, data, exe, floor, ticks, bulletins, cycles, n, match, output):
    """One DOSBox session: the tick calibrated, a run of nothing, then RUNS
    runs of each program in turn, each of which must leave the bulletin of
    the check. Returns the emulated ms of each run."""
    users = users_name(n, match)
    with tempfile.TemporaryDirectory(prefix="time-", dir=data) as root:
        put_programs(root, exe, floor, ticks)
        os.link(os.path.join(data, users), os.path.join(root, "USERS"))
        redirect = " >NUL" if output == "NUL" else ""
        lines = ["TICKS.EXE /L >>T", "TICKS.EXE /L >>T"]
        order = []

        # Each run's bulletin is kept, to be checked.
        def timed(command, name):
            lines.extend(["IF EXIST BULL DEL BULL", "TICKS.EXE >>T", command, "TICKS.EXE >>T"])
            if name != "nothing":
                lines.append("REN BULL B%d" % len(order))
            order.append(name)
        timed("TICKS.EXE /N", "nothing")
        for i in range(args.runs):
            programs = [("memroll", "MEMROLL.EXE"), ("floor", "FLOOR.EXE")]
            for name, program in programs if i % 2 == 0 else reversed(programs):
                timed("%s USERS BULL %d%s" % (program, level_of(match), redirect), name)
        dos_session(args.dosbox, root, cycles, lines)
        with open(os.path.join(root, "T")) as f:
            words = [l.split() for l in f.read().splitlines() if l.strip()]
        expected = bulletins[users, level_of(match)]
        for k, name in enumerate(order):
            if name == "nothing":
                continue
            path = os.path.join(root, "B%d" % k)
            made = open(path, "rb").read() if os.path.exists(path) else None
            if made != expected:
                raise BenchError("at %d cycles, standard output to %s, run %d of %s left %s for %s" % (
                    cycles, output, k, name, "no bulletin" if made is None else "another bulletin than at first: "
                    + first_difference(expected, made, ("at first", "this run")), users))
    turns = [int(w[1]) for w in words if w[0] == "L"]
    marks = [(int(w[1]), int(w[2])) for w in words if w[0] == "T"]
    if len(turns) != 2 or len(marks) != 2 * len(order):
        raise BenchError("TICKS.EXE left %d lines, not %d, at %d cycles for %s" % (
            len(words), 2 + 2 * len(order), cycles, users))
    per_tick = max(turns)
    runs = {name: [] for name in order}
    for k, name in enumerate(order):
        start, (end, spins) = marks[2 * k][0], marks[2 * k + 1]
        if end < start:
            end += TICKS_A_DAY   # the count went back to 0 at midnight
        runs[name].append((end - spins / per_tick - start) * MS_PER_TICK)
    return runs


def run_cases(args, data, exe, floor, ticks, bulletins, cases):
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(timed_case, args, data, exe, floor, ticks, bulletins, *case) for case in cases]
        try:
            results = [f.result() for f in futures]
        except BaseException:
            for f in futures:
                f.cancel()
            stop_sessions()
            raise
    rows = []
    for (cycles, n, match, output), runs in zip(cases, results):
        mem, flo = median(runs["memroll"]), median(runs["floor"])
        rows.append({"cycles": cycles, "records": n, "matching": match, "output": output,
                     "memroll ms": mem, "floor ms": flo, "ratio": mem / flo, "nothing ms": runs["nothing"][0],
                     "memroll runs": runs["memroll"], "floor runs": runs["floor"]})
    return rows


def verdicts(rows):
    return [within(r["ratio"], TARGET, "%d cycles, %s records, %s matching, standard output to %s" % (
        r["cycles"], format(r["records"], ","), r["matching"], r["output"])) for r in rows
        if r["cycles"] == TARGET_CYCLES and r["records"] == TARGET_RECORDS and r["matching"] in TARGET_MATCHES]


def report(figures):
    print("MEMROLL.EXE (%s, %d bytes) against FLOOR.EXE (%d bytes) in DOSBox, emulated time at fixed cycles;"
          % (figures["exe"], figures["exe bytes"], figures["floor bytes"]))
    nothing = " and ".join("%.2f ms at %s cycles" % (ms, c) for c, ms in figures["nothing ms"].items())
    print("each figure the median of %d runs; a run of nothing (the timing itself, not taken off) takes %s;"
          % (figures["runs"], nothing))
    print("bulletin and standard output checked byte for byte against memroll's on %d files." % figures["checked"])
    print()
    print("%6s  %7s  %-8s  %-6s  %10s  %8s  %5s  %11s" % (
        "cycles", "records", "matching", "output", "memroll ms", "floor ms", "ratio", "runs spread"))
    for r in figures["rows"]:
        worst = max(max(abs(x - r["memroll ms"]) for x in r["memroll runs"]),
                    max(abs(x - r["floor ms"]) for x in r["floor runs"]))
        print("%6d  %7s  %-8s  %-6s  %10.1f  %8.1f  %5.2f  %9.2f ms" % (
            r["cycles"], format(r["records"], ","), r["matching"], r["output"], r["memroll ms"], r["floor ms"],
            r["ratio"], worst))
    print()
    print("ratio: memroll's time over the floor's; runs spread: the farthest any run lay from its median.")
    print()


def main():
    parser = argparse.ArgumentParser(usage="%(prog)s BUILD_DIR DOS_BUILD_DIR DATA_DIR [options]")
    parser.add_argument("build")
    parser.add_argument("dos_build")
    parser.add_argument("data")
    parser.add_argument("--exe")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-target", action="store_true")
    parser.add_argument("--json")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--case", action="append")
    parser.add_argument("--dosbox", default=os.environ.get("MEMROLL_DOSBOX", "dosbox"))
    args = parser.parse_args()
    if args.runs < 1 or args.jobs < 1:
        raise BenchError("--runs and --jobs must be at least 1")
    exe = os.path.abspath(args.exe or os.path.join(args.dos_build, "MEMROLL.EXE"))
    helpers = os.path.join(args.dos_build, "tools", "bench", "dos")
    floor, ticks = (os.path.abspath(os.path.join(helpers, name)) for name in ("FLOOR.EXE", "TICKS.EXE"))
    if not os.path.isfile(exe):
        raise BenchError("no MEMROLL.EXE at %s" % exe)
    for path in (floor, ticks):
        if not os.path.isfile(path):
            raise BenchError("no %s (the DOS build configured with -DMEMROLL_BENCH=ON)" % path)
    cases = [(c, n, m, o) for c in CYCLES for n in SIZES for m in MATCHES for o in OUTPUTS
             if not args.case or "%d:%d:%s:%s" % (c, n, m, o) in args.case]
    if not cases:
        raise BenchError("no case is called %s (CYCLES:RECORDS:MATCHING:OUTPUT, as 3000:10000:all:NUL)"
                         % " or ".join(args.case))
    if shutil.which(args.dosbox) is None:
        raise BenchError("no %s" % args.dosbox)
    os.makedirs(args.data, exist_ok=True)
    data = os.path.abspath(args.data)
    make_users(args.build, data)

    figures = {"exe": exe, "exe bytes": os.path.getsize(exe), "floor bytes": os.path.getsize(floor),
               "runs": args.runs}
    bulletins = {}
    figures["checked"] = check_same_bytes(args, data, exe, floor, ticks, bulletins)
    figures["rows"] = run_cases(args, data, exe, floor, ticks, bulletins, cases)
    figures["nothing ms"] = {str(c): median(r["nothing ms"] for r in figures["rows"] if r["cycles"] == c)
                             for c in CYCLES if any(r["cycles"] == c for r in figures["rows"])}
    report(figures)
    missed = conclude(figures, verdicts(figures["rows"]), args.json)
    if args.no_target and missed:
        print("(--no-target: %d missed, not failing)" % missed)
    return 1 if missed and not args.no_target else 0


if __name__ == "__main__":
    # Ended from outside, it ends its DOSBox sessions first.
    run(main, "bench-dos")
