#!/usr/bin/env python3
"""Runs the scale programs at two or more sizes each, with the three vesker
programs and Petite Chez Scheme side by side, to show how the cost grows
with the work.

Each program in bench/scale/programs is a text with its size written @N@
(defines.scm gets its definitions written out by this script); every
program times its own phases with current-time-ms and writes them as
"@phase NAME MS" lines after the first phase that sets the data up, and
prints a checksum that every interpreter must agree on. Every round runs
each program at each size once with each interpreter, pinned with taskset
to the core given, so that noise falls on all of them alike; the tables
show medians of the rounds:

  wall   the whole run, start-up and reading included
  work   the sum of the phases after the first (the first makes the keys or
         the data the work is done on), as the program measured it, to the
         millisecond (defines has no phases: its work is reading)
  / petite  the time against Petite's
  growth    the time against the next smaller size's

Petite gets the names it lacks from bench/scale/peers/petite.scm. The
vesker programs run with --heap-limit=8G for deeprec (its frames and its
list outgrow the default limit), with --heap-limit=1G at a million keys, and
with the default limit otherwise.

Usage: bench/scale/run.py [--out BUILD] [--rounds N] [--cpu CORE]
                          [--only ht-fixnum,defines,...] [--small]
                          [--interpreters vesker-full,vesker-gc,vesker-lite,petite]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from compare import run  # noqa: E402  (bench/compare.py, beside this folder)

PROGRAMS = os.path.join(HERE, "programs")

# name -> sizes; --small runs the first size of each only, for a quick look.
SIZES = {
    "ht-fixnum": [10_000, 100_000, 1_000_000],
    "ht-string": [10_000, 100_000],
    "ht-symbol": [10_000, 100_000],
    "ht-pair": [3_000, 30_000],
    "defines": [10_000, 100_000],
    "deeprec": [1_000_000, 10_000_000],
    "assq": [1_000, 10_000],
}
def vesker_args(name, n):
    """deeprec's frames and list, and a million table keys with their entries,
    outgrow the default limit of 32 chunks."""
    if name == "deeprec":
        return ["--heap-limit=8G"]
    return ["--heap-limit=1G"] if n >= 1_000_000 else []
INTERPRETERS = ["vesker-full", "vesker-gc", "vesker-lite", "petite"]


def program_text(name, n):
    with open(os.path.join(PROGRAMS, "common.scm")) as f:
        common = f.read()
    with open(os.path.join(PROGRAMS, name + ".scm")) as f:
        text = f.read()
    if name == "defines":
        defs = "".join("(define g%d %d)\n" % (i, i) for i in range(n))
        text = text.replace("@DEFINES@", defs).replace("@LAST@", str(n - 1))
    return common + text.replace("@N@", str(n))


def command(interp, out, name, n, path):
    if interp == "petite":
        return ["petite", "--script", path]
    kind = interp.split("-")[1]
    return [os.path.join(out, kind, interp)] + vesker_args(name, n) + [path]


def parse(stdout):
    """(checksum lines, {phase: ms}, work ms) of one run's output."""
    lines, phases = [], {}
    for line in stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("@phase "):
            _, phase, ms = line.split()
            phases[phase] = int(ms)
        else:
            lines.append(line)
    work = sum(list(phases.values())[1:]) if len(phases) > 1 else None
    return "\n".join(lines), phases, work


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default="out", help="build folder (default out)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cpu", default="14", help="core(s) for taskset (default 14)")
    ap.add_argument("--only", help="comma-separated program names")
    ap.add_argument("--small", action="store_true", help="the smallest size of each only")
    ap.add_argument("--interpreters", default=",".join(INTERPRETERS))
    ap.add_argument("--timeout", type=float, default=300.0)
    a = ap.parse_args()
    names = a.only.split(",") if a.only else list(SIZES)
    interps = a.interpreters.split(",")
    if "petite" in interps and not shutil.which("petite"):
        print("petite is not installed (Debian package chezscheme): left out")
        interps.remove("petite")
    pin = ["taskset", "-c", a.cpu] if shutil.which("taskset") else []
    tmp = tempfile.mkdtemp(prefix="vesker-scale-")
    results = {}  # (name, n, interp) -> list of (wall, work, phases, peak)
    jobs = []
    for name in names:
        for n in SIZES[name][:1] if a.small else SIZES[name]:
            text = program_text(name, n)
            paths = {}
            for interp in interps:
                prelude = ""
                if interp == "petite":
                    with open(os.path.join(HERE, "peers", "petite.scm")) as f:
                        prelude = f.read()
                path = os.path.join(tmp, "%s-%d-%s.scm" % (name, n, interp))
                with open(path, "w") as f:
                    f.write(prelude + text)
                paths[interp] = path
            jobs.append((name, n, paths))
    checks = {}
    for r in range(a.rounds):
        for name, n, paths in jobs:
            for interp in interps:
                wall, kib, status, out = run(pin + command(interp, a.out, name, n, paths[interp]),
                                             a.timeout)
                check, phases, work = parse(out)
                key = (name, n)
                ok = status == 0 and checks.setdefault(key, check) == check
                results.setdefault((name, n, interp), []).append(
                    (wall, work, phases, kib) if ok else None)
                print("round %d %s %d %s: %s" % (r + 1, name, n, interp,
                                                  "%.3f s" % wall if ok else "FAILED (status %d)" % status),
                      file=sys.stderr)
    shutil.rmtree(tmp)

    def med(xs):
        return statistics.median(xs) if xs else None

    def cell(t):
        return "fail" if t is None else "%.3f" % t

    print("Medians of %d interleaved rounds, pinned to core %s; times in seconds." % (a.rounds, a.cpu))
    print()
    print("| program | N | interpreter | wall | / petite | growth | work | / petite | growth | peak KB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name in names:
        sizes = SIZES[name][:1] if a.small else SIZES[name]
        for interp in interps:
            prev = {}
            for n in sizes:
                runs = results[(name, n, interp)]
                good = [x for x in runs if x]
                complete = good and len(good) == len(runs)
                t = {"wall": med([x[0] for x in good]) if complete else None,
                     "work": med([x[1] / 1000 for x in good if x[1] is not None])
                     if complete and good[0][1] is not None else None}
                peer = results.get((name, n, "petite"))
                row = [name, "{:,}".format(n), interp]
                for what in ("wall", "work"):
                    v = t[what]
                    ratio = ""
                    if peer and all(peer) and v is not None and interp != "petite":
                        pv = med([x[0] for x in peer]) if what == "wall" else \
                            med([x[1] / 1000 for x in peer if x[1] is not None])
                        ratio = "%.2f" % (v / pv) if pv else ""
                    growth = "%.1f×" % (v / prev[what]) if prev.get(what) and v else ""
                    row += [cell(v) if (v is not None or what == "wall") else "", ratio, growth]
                    prev[what] = v
                row.append("{:,}".format(max(x[3] for x in good)) if good else "")
                print("| " + " | ".join(row) + " |")
    print()
    print("Phases (median ms of the rounds):")
    print()
    for name in names:
        for n in SIZES[name][:1] if a.small else SIZES[name]:
            parts = []
            for interp in interps:
                good = [x for x in results[(name, n, interp)] if x]
                if not good or not good[0][2]:
                    continue
                phases = good[0][2].keys()
                parts.append("%s %s" % (interp, " ".join(
                    "%s=%d" % (p, med([x[2].get(p, 0) for x in good])) for p in phases)))
            if parts:
                print("- %s %s: %s" % (name, "{:,}".format(n), "; ".join(parts)))


if __name__ == "__main__":
    main()
