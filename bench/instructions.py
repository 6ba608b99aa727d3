#!/usr/bin/env python3
"""Counts the instructions each benchmark program runs, with callgrind
(valgrind), in the three vesker programs of a build, of an earlier build,
and in Petite Chez Scheme.

Instruction counts stay the same from run to run where wall times do not,
so they show small changes on a busy machine. Every program of
bench/programs runs once per interpreter under `valgrind --tool=callgrind`
(about fifty times slower than alone), each run pinned to one of the --cpus
cores, one run per core at a time. The first table gives the instructions
in millions, the second the ratios: each program to the same program of the
earlier build, and to Petite. The ratios to Petite compare the work after
start-up (each interpreter's count for an empty program, shown in the row
"(start-up)", subtracted); the ratios to the earlier build compare whole
runs.

--scale F multiplies the count of repetitions in a program's last line,
`(display (repeat N 0))` or `(display (round N 0))`, by F (at least 1), to
shorten or lengthen the runs; programs without such a line (marked *) run
as they are. --cache FILE keeps the counts of earlier runs, keyed by the
interpreter's file and the program's text, so that a second table against
the same earlier build and Petite counts only what changed.

Usage: bench/instructions.py [--out BUILD] [--before OLD_BUILD] [--only fib,tak,...]
                             [--scale F] [--cpus 12,13,14] [--cache FILE] [--markdown]
                             [--no-petite]
"""
import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
PRELUDES = os.path.join(HERE, "peers")
START = "(start-up)"


def scaled(text, scale):
    """The program text with its repetitions scaled, and whether it was."""
    lines = text.rstrip("\n").split("\n")
    for i in range(len(lines) - 1, -1, -1):
        m = re.match(r"^\(display \((repeat|round) (\d+) ", lines[i])
        if m:
            n = max(1, int(round(int(m.group(2)) * scale)))
            lines[i] = lines[i][:m.start(2)] + str(n) + lines[i][m.end(2):]
            return "\n".join(lines) + "\n", True
    return text, False


def count(cmd, core, work):
    """Total instructions (Ir) of one run under callgrind, or None if it failed."""
    fd, out = tempfile.mkstemp(prefix="cg-", dir=work)
    os.close(fd)
    p = subprocess.run(["taskset", "-c", str(core), "valgrind", "--tool=callgrind",
                        "--callgrind-out-file=" + out] + cmd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, cwd=work)
    total = None
    if p.returncode == 0:
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    total = int(line.split()[1])
    os.unlink(out)
    return total


def file_key(path):
    st = os.stat(path)
    return "%s:%d:%d" % (os.path.realpath(path), st.st_size, st.st_mtime_ns)


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default="out", help="build folder (default out)")
    ap.add_argument("--before", help="an earlier build folder")
    ap.add_argument("--only", help="comma-separated program names")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--cpus", default="12", help="cores to pin the runs to, comma-separated")
    ap.add_argument("--cache", help="file keeping counts between runs")
    ap.add_argument("--markdown", action="store_true", help="tables in Markdown")
    ap.add_argument("--no-petite", action="store_true")
    args = ap.parse_args()

    if not shutil.which("valgrind"):
        sys.exit("valgrind not found: apt-get install valgrind")
    interps = []  # (label, command prefix, prelude text, file whose identity keys the cache)
    for label, folder in [("", args.out)] + ([("before-", args.before)] if args.before else []):
        for p in ("full", "gc", "lite"):
            binary = os.path.join(folder, p, "vesker-" + p)
            if not os.path.exists(binary):
                sys.exit("%s: not built" % binary)
            interps.append((label + p, [os.path.abspath(binary)], "", binary))
    if not args.no_petite:
        petite = shutil.which("petite")
        if petite:
            with open(os.path.join(PRELUDES, "petite.scm")) as f:
                interps.append(("petite", [petite, "--script"], f.read(), petite))
        else:
            print("petite not installed (apt-get install chezscheme): left out")

    names = sorted(f[:-4] for f in os.listdir(PROGRAMS) if f.endswith(".scm"))
    if args.only:
        wanted = args.only.split(",")
        unknown = [w for w in wanted if w not in names]
        if unknown:
            sys.exit("no such program: %s" % ", ".join(unknown))
        names = [n for n in names if n in wanted]
    texts = {START: ""}
    unscaled = set()
    for n in names:
        with open(os.path.join(PROGRAMS, n + ".scm")) as f:
            texts[n], ok = scaled(f.read(), args.scale)
        if not ok and args.scale != 1.0:
            unscaled.add(n)
    progs = [START] + names

    cache = {}
    if args.cache and os.path.exists(args.cache):
        with open(args.cache) as f:
            cache = json.load(f)
    work = tempfile.mkdtemp(prefix="vesker-instructions-")
    tasks, counts = [], {}
    for prog in progs:
        for label, cmd, prelude, ident in interps:
            text = prelude + texts[prog]
            key = file_key(ident) + "|" + hashlib.sha256(text.encode()).hexdigest()
            if key in cache:
                counts[prog, label] = cache[key]
                continue
            path = os.path.join(work, "%s.%s.scm" % (prog.strip("()"), label))
            with open(path, "w") as f:
                f.write(text)
            tasks.append((prog, label, cmd + [path], key))

    cores = queue.Queue()
    for c in args.cpus.split(","):
        cores.put(c)

    def one(task):
        core = cores.get()
        try:
            return task, count(task[2], core, work)
        finally:
            cores.put(core)

    print("%d runs under callgrind on cores %s (%d counted before)" % (
        len(tasks), args.cpus, len(counts)), file=sys.stderr)
    try:
        with concurrent.futures.ThreadPoolExecutor(len(args.cpus.split(","))) as pool:
            for (prog, label, _, key), total in pool.map(one, tasks):
                counts[prog, label] = total
                if total is not None:
                    cache[key] = total
                print("  %s %s: %s" % (prog, label, total), file=sys.stderr)
    finally:
        shutil.rmtree(work)
        if args.cache:
            with open(args.cache, "w") as f:
                json.dump(cache, f, indent=0, sort_keys=True)

    labels = [i[0] for i in interps]
    ours = [l for l in labels if l in ("full", "gc", "lite")]
    md = args.markdown

    def table(head, rows):
        if md:
            print("| " + " | ".join(head) + " |")
            print("|" + "---|" * len(head))
            for r in rows:
                print("| " + " | ".join(r) + " |")
        else:
            w = [max(len(x) for x in col) + 2 for col in zip(head, *rows)]
            for r in [head] + rows:
                print(r[0].ljust(w[0]) + "".join(c.rjust(wi) for c, wi in zip(r[1:], w[1:])))
        print()

    def mill(v):
        return "fail" if v is None else "{:,.1f}".format(v / 1e6)

    def star(p):
        return p + ("*" if p in unscaled else "")

    print("instructions in millions (callgrind), scale %g" % args.scale + ("\n" if md else ""))
    table(["program"] + labels, [[star(p)] + [mill(counts[p, l]) for l in labels] for p in progs])

    def net(p, l):
        v, s = counts[p, l], counts[START, l]
        return None if v is None or s is None or v - s <= 0 else v - s

    ratio_cols = []
    if args.before:
        ratio_cols += [("%s / before" % l, lambda p, l=l: (counts[p, l], counts[p, "before-" + l]))
                       for l in ours]
    if "petite" in labels:
        ratio_cols += [("%s / petite" % l, lambda p, l=l: (net(p, l), net(p, "petite")))
                       for l in ours]
    if not ratio_cols:
        return
    rows, logs = [], [[] for _ in ratio_cols]
    for p in names:
        row = [star(p)]
        for i, (_, f) in enumerate(ratio_cols):
            a, b = f(p)
            if a is None or b is None:
                row.append("-")
            else:
                row.append("%.3f" % (a / b))
                logs[i].append(a / b)
        rows.append(row)
    rows.append(["geometric mean"] + ["%.3f" % geomean(x) if x else "-" for x in logs])
    rows.append(["largest"] + ["%.3f" % max(x) if x else "-" for x in logs])
    print("ratios: to the earlier build (whole runs), to petite (work after start-up)"
          + ("\n" if md else ""))
    table(["program"] + [c[0] for c in ratio_cols], rows)


if __name__ == "__main__":
    main()
