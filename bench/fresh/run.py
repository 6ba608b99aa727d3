#!/usr/bin/env python3
"""Times what a datum met fresh each time costs in vesker-full: a macro use
in a loop (expanded anew on every pass) and a datum handed to eval on every
pass. Each program is run at each size (@N@ in its text) with each build, in
interleaved rounds, pinned with taskset to the core given; the table shows
the median wall time and median peak resident size of the rounds, and each
against the first build named.

Usage: bench/fresh/run.py [--out BUILD] [--before NAME=BUILD ...]
                          [--rounds N] [--cpu CORE] [--sizes 100000,1000000]
"""
import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from compare import run  # noqa: E402  (bench/compare.py)

PROGRAMS = ["macro-loop", "eval-datum"]


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default="out", help="the build folder measured (default out)")
    ap.add_argument("--before", action="append", default=[], metavar="NAME=BUILD",
                    help="another build folder to run beside it; the first is the reference")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--cpu", default="7")
    ap.add_argument("--sizes", default="100000,1000000")
    args = ap.parse_args()

    builds = []
    for b in args.before:
        name, _, folder = b.partition("=")
        builds.append((name, folder))
    builds.append(("this", args.out))
    sizes = [int(s) for s in args.sizes.split(",")]

    texts = {}
    with tempfile.TemporaryDirectory() as tmp:
        for p in PROGRAMS:
            with open(os.path.join(HERE, p + ".scm")) as f:
                src = f.read()
            for n in sizes:
                path = os.path.join(tmp, f"{p}-{n}.scm")
                with open(path, "w") as f:
                    f.write(src.replace("@N@", str(n)))
                texts[(p, n)] = path
        times = {}
        outputs = {}
        for _ in range(args.rounds):
            for key, path in texts.items():
                for name, folder in builds:
                    cmd = ["taskset", "-c", args.cpu,
                           os.path.join(folder, "full", "vesker-full"), path]
                    secs, kib, status, out = run(cmd, 600)
                    if status != 0:
                        sys.exit(f"{name} failed on {key}: status {status}")
                    outputs.setdefault(key, set()).add(out)
                    times.setdefault((key, name), []).append((secs, kib))
    for key, outs in outputs.items():
        if len(outs) != 1:
            sys.exit(f"the builds disagree on {key}")

    ref = builds[0][0]
    print(f"median of {args.rounds} rounds, vesker-full, taskset -c {args.cpu}")
    print()
    print("| program | N | build | wall s | peak KiB | wall / " + ref + " | peak / " + ref + " |")
    print("|---|---:|---|---:|---:|---:|---:|")
    for p in PROGRAMS:
        for n in sizes:
            r = times[((p, n), ref)]
            rs = statistics.median(t for t, _ in r)
            rk = statistics.median(k for _, k in r)
            for name, _ in builds:
                m = times[((p, n), name)]
                s = statistics.median(t for t, _ in m)
                k = statistics.median(k for _, k in m)
                print(f"| {p} | {n} | {name} | {s:.3f} | {k:.0f} | {s / rs:.2f} | {k / rk:.2f} |")


if __name__ == "__main__":
    main()
