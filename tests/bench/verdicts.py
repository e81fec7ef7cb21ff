#!/usr/bin/env python3
"""The Linux bench's verdicts (tools/bench/bench.py): time is judged against
the write floor of the same rounds, not against cat, so that a machine busy
with other work, which slows memroll and its floor alike but not cat's share
of the round, fails no target; a memroll slower than its floor does.

    verdicts.py TOOLS_BENCH_DIR
"""
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import bench  # noqa: E402


def figures(write, cat):
    """Every case at these ratios to the write floor and to cat."""
    rows = [{"records": n, "matching": m, "memroll/write": write.get((n, m), 1.0), "memroll/cat": cat,
             "peak": 1800, "typical peak": 1800} for n in bench.SIZES for m in bench.MATCHES]
    return {"rows": rows, "pane": {"ratio": 1.0, "restored": True}}


def timed(verdicts):
    return [(passed, text) for passed, text in verdicts if "write floor" in text]


failed = []
# A loaded machine: every case 1.13 times cat, which missed the old targets,
# but as fast as ever against the floor of the same rounds.
busy = timed(bench.verdicts(figures({}, 1.13)))
if len(busy) != 4 or not all(passed for passed, _ in busy):
    failed.append("1.13 x cat with memroll at its floor: %s" % busy)
# memroll slower than its floor in each target case in turn: that one fails.
for n, match, _, limit in getattr(bench, "TARGETS", ()):
    verdict = timed(bench.verdicts(figures({(n, match): limit + 0.02}, 1.0)))
    missed = [text for passed, text in verdict if not passed]
    if len(missed) != 1 or format(n, ",") + " records" not in missed[0]:
        failed.append("%d records, %s at %.2f x the floor: missed %s" % (n, match, limit + 0.02, missed))
for f in failed:
    print("FAIL:", f)
print("%d passed, %d failed" % (1 + len(getattr(bench, "TARGETS", ())) - len(failed), len(failed)))
sys.exit(1 if failed else 0)
