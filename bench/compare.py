#!/usr/bin/env python3
"""Runs the benchmark programs with the three vesker programs and with the
established interpreters found on this machine, side by side.

Every round runs each program once with each interpreter, starting with
another interpreter from round to round and program to program, so that
noise on a shared machine falls on all of them alike; the table shows the
median wall time of the rounds and the largest peak resident size. Each program prints
a checksum, and every interpreter's output is checked against vesker-full's
(or, where that failed, the first that succeeded): a run that fails or
prints something else is shown as "fail" or "wrong" and left out of the
means.

Peers (Debian packages): by default petite (chezscheme), scm and guile
(guile-3.0, run without compilation), those of them that are installed;
tinyscheme and csi (chicken-bin) run only when named with --interpreters.
The script says which peers it runs and which it skips, and why. A peer
whose dialect lacks a name the programs use gets a short prelude from
bench/peers/NAME.scm, prepended to the program text.

--interpreters names exactly what runs: any of vesker-full, vesker-gc,
vesker-lite, before-full, before-gc, before-lite (with --before) and the
peers. A run that outlives --timeout is killed with everything it started
and counts as failed.

--scale F multiplies the count of repetitions in each program's last line
by F, as bench/instructions.py does, so that the same programs run at two
sizes or more and the growth shows. --spread shows the fastest and the
slowest round beside each median in place of the resident size.

Usage: bench/compare.py [--out BUILD] [--before OLD_BUILD] [--rounds N]
                        [--only fib,tak,...] [--interpreters vesker-full,petite,...]
                        [--timeout SECONDS] [--scale F] [--spread]
"""
import argparse
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from instructions import scaled  # noqa: E402  (beside this file)

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
PRELUDES = os.path.join(HERE, "peers")

# name -> (command line before the file name, prelude name or None)
DEFAULT_PEERS = ("petite", "scm", "guile")
PACKAGES = {"petite": "chezscheme", "scm": "scm", "guile": "guile-3.0",
            "tinyscheme": "tinyscheme", "csi": "chicken-bin"}
PEERS = [
    ("petite", ["petite", "--script"], "petite"),
    ("scm", ["scm", "-f"], "scm"),
    ("guile", ["guile", "--no-auto-compile", "-s"], "guile"),
    ("tinyscheme", ["tinyscheme"], None),
    ("csi", ["csi", "-s"], None),
]


TIME = shutil.which("time") or ("/usr/bin/time" if os.path.exists("/usr/bin/time") else None)


def run(cmd, timeout):
    """(seconds, peak resident KiB, status, stdout) of one run.

    A child's peak resident size counts the memory of the process that
    started it, so the program is started through GNU time, whose own size is
    small, and time reports the peak; without it the figure includes this
    script's size."""
    with tempfile.TemporaryFile() as so, tempfile.NamedTemporaryFile("r") as peak:
        full = ([TIME, "-f", "%M", "-o", peak.name] if TIME else []) + cmd
        start = time.perf_counter()
        # A process group of its own, so that a timeout ends the program
        # under time (and whatever it started) along with time itself.
        proc = subprocess.Popen(full, stdin=subprocess.DEVNULL, stdout=so,
                                stderr=subprocess.DEVNULL, start_new_session=True)

        def kill_group():
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        # A blocking wait: Popen.wait with a time bound polls, which would
        # round the times up by as much as 50 ms.
        killer = threading.Timer(timeout, kill_group)
        killer.start()
        status = proc.wait()
        elapsed = time.perf_counter() - start
        killer.cancel()
        if elapsed >= timeout:
            kill_group()  # time may have ended before its program did
        so.seek(0)
        kib = 0
        if TIME:
            # time writes "Command exited with non-zero status N" first when
            # the program failed; the peak is on the last line.
            lines = peak.read().split()
            kib = int(lines[-1]) if lines and lines[-1].isdigit() else 0
        return elapsed, kib, status, so.read()


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default="out", help="build folder (default out)")
    ap.add_argument("--before", help="an earlier build folder, run alongside as before-*")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", help="comma-separated program names")
    ap.add_argument("--interpreters", help="comma-separated interpreter names")
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--spread", action="store_true",
                    help="the fastest and slowest round beside each median")
    args = ap.parse_args()

    builds = [("vesker-", args.out)] + ([("before-", args.before)] if args.before else [])
    ours = [label + p for label, _ in builds for p in ("full", "gc", "lite")]
    wanted = args.interpreters.split(",") if args.interpreters else None
    if wanted:
        unknown = [w for w in wanted if w not in ours and w not in (p[0] for p in PEERS)]
        if unknown:
            sys.exit("unknown interpreter: %s (known: %s)" % (
                ", ".join(unknown), ", ".join(ours + [p[0] for p in PEERS])))

    interps = []  # (name, command prefix, prelude text)
    for label, folder in builds:
        for p in ("full", "gc", "lite"):
            if wanted and label + p not in wanted:
                continue
            binary = os.path.join(folder, p, "vesker-" + p)
            if os.path.exists(binary):
                interps.append((label + p, [binary], None))
            else:
                print("%s%s: not built (%s)" % (label, p, binary))
    running, skipped, absent = [], [], []
    for name, cmd, prelude in PEERS:
        if wanted is not None and name not in wanted:
            skipped.append("%s (not asked for)" % name)
        elif wanted is None and name not in DEFAULT_PEERS:
            skipped.append("%s (not in the default set; name it with --interpreters)" % name)
        elif not shutil.which(cmd[0]):
            skipped.append("%s (not installed)" % name)
            absent.append(PACKAGES[name])
        else:
            text = None
            if prelude:
                with open(os.path.join(PRELUDES, prelude + ".scm")) as f:
                    text = f.read()
            interps.append((name, cmd, text))
            running.append(name)
    print("peers run: %s; skipped: %s" % (", ".join(running) or "none",
                                          ", ".join(skipped) or "none"))
    if absent:
        print("to install what is missing: apt-get install %s" % " ".join(absent))
    if not interps:
        sys.exit("nothing to run")

    names = sorted(f[:-4] for f in os.listdir(PROGRAMS) if f.endswith(".scm"))
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    names.append("(start-up)")

    work = tempfile.mkdtemp(prefix="vesker-bench-")
    files = {}  # (program, interpreter) -> file to run
    for prog in names:
        text = ""
        if prog != "(start-up)":
            with open(os.path.join(PROGRAMS, prog + ".scm")) as f:
                text = f.read()
            if args.scale != 1.0:
                text = scaled(text, args.scale)[0]
        for name, _, prelude in interps:
            path = os.path.join(work, "%s.%s.scm" % (prog.strip("()"), name))
            with open(path, "w") as f:
                f.write((prelude or "") + text)
            files[prog, name] = path

    times = {k: [] for k in files}
    rss = {k: 0 for k in files}
    outputs = {k: None for k in files}
    failed = set()
    for r in range(args.rounds):
        print("round %d of %d" % (r + 1, args.rounds), file=sys.stderr)
        for k, prog in enumerate(names):
            # Each round and program starts with another interpreter: a run
            # that follows one with a large heap finds memory the system has
            # just taken back (pages it need not clear or gather afresh).
            shift = (r + k) % len(interps)
            for name, cmd, _ in interps[shift:] + interps[:shift]:
                key = prog, name
                if key in failed:
                    continue
                t, m, status, out = run(cmd + [files[key]], args.timeout)
                if status != 0:
                    failed.add(key)
                    outputs[key] = "fail"
                    continue
                times[key].append(t)
                rss[key] = max(rss[key], m)
                outputs[key] = out
    shutil.rmtree(work)

    # The reference output of each program: vesker-full's, or the first run
    # that succeeded.
    median = {}
    verdict = {}
    for prog in names:
        ref = None
        for name, _, _ in interps:
            if outputs[prog, name] not in (None, "fail"):
                ref = outputs[prog, name]
                break
        for name, _, _ in interps:
            key = prog, name
            if outputs[key] == "fail":
                verdict[key] = "fail"
            elif outputs[key] != ref:
                verdict[key] = "wrong"
            else:
                verdict[key] = "ok"
                median[key] = statistics.median(times[key])

    cols = [i[0] for i in interps]
    width = max(14, max(len(c) for c in cols) + 2)

    def row(label, cells):
        print(("%-12s" % label) + "".join(("%" + str(width) + "s") % c for c in cells))

    print("\nmedian wall time in ms (%s), %d rounds%s" % (
        "fastest-slowest" if args.spread else "peak resident MiB", args.rounds,
        ", scale %g" % args.scale if args.scale != 1.0 else ""))
    row("program", cols)
    for prog in names:
        cells = []
        for c in cols:
            key = prog, c
            if verdict[key] != "ok":
                cells.append(verdict[key])
            elif args.spread:
                cells.append("%d (%d-%d)" % (median[key] * 1000, min(times[key]) * 1000,
                                             max(times[key]) * 1000))
            else:
                cells.append("%d (%.1f)" % (median[key] * 1000, rss[key] / 1024))
        row(prog, cells)

    progs = [p for p in names if p != "(start-up)"]
    print("\ngeometric mean of the time ratios over the programs both ran")
    bases = [("fastest", None)] + [(b, b) for b in ("petite", "scm") if b in cols]
    for label, base in bases:
        cells = []
        for c in cols:
            ratios = []
            for p in progs:
                if (p, c) not in median:
                    continue
                if base is None:
                    best = min(median[p, o] for o in cols if (p, o) in median)
                else:
                    if (p, base) not in median:
                        continue
                    best = median[p, base]
                ratios.append(median[p, c] / best)
            cells.append("%.2f" % geomean(ratios) if ratios else "-")
        row("/ " + label, cells)
    ran = ["%d of %d" % (sum((p, c) in median for p in progs), len(progs)) for c in cols]
    row("ran", ran)


if __name__ == "__main__":
    main()
