#!/usr/bin/env python3
"""Runs the same programs with two builds and compares standard output,
standard error and exit status byte for byte.

    tests/fuzz/compare_builds.py --before DIR --after DIR [--programs full,gc,lite]
        [--count N] [--seed S] [--extra-args ARGS] [--corpus] [-j N]
        [--timeout SECONDS] [--save DIR]

A build folder holds full/vesker-full, gc/vesker-gc and lite/vesker-lite,
or the three programs side by side (a folder of wrappers, as for a
sanitizer build). The programs run are N generated programs of each kind
(tests/fuzz/gen_programs.py: vesker-full's with vesker-full, the collecting
programs' with vesker-gc and vesker-full, the lite ones with all three),
three in four given on standard input, where the value of every top-level
form is printed, and the fourth as a file argument; with --corpus
also every bench/programs/*.scm as a file, every text of tests/fuzz/corpus
on standard input, and every behaviour case of tests/ that is a plain
program (no terminal, peer, setup, arguments or file of its own) on
standard input with the programs its case names. --extra-args (for example
--backtrace) goes before the file or in place of it.

The generated programs print nothing that depends on where objects lie or
how often the collector runs, so they agree across configurations (an
ordinary build against a sanitizer or collector-stress build); the corpus
and the cases print such figures (gc-stats, the order of keys that are
objects), so with --corpus compare builds of the same configuration.

Both builds run each program in the same empty working directory, one after
the other, so that paths in messages agree. A run that dies of a signal,
ends with status 86 (a sanitizer's report), prints a sanitizer's report or
outlives the time bound is a crash even when both builds agree on it.

Prints a summary and the first differences, each with the program text
saved under --save (default a new folder under /tmp) and the command that
replays it. A program that differs runs once more with both builds: when
either build's results change from run to run, the difference shows as
UNSTABLE (say, memory given back while still in use) rather than DIFFER.
Exit status 1 on any difference or crash, 0 otherwise.
"""
import argparse
import concurrent.futures
import glob
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import gen_programs  # noqa: E402

PROGRAMS = ("full", "gc", "lite")
# Which programs run the generated programs of each kind.
RUNS_ON = {"full": ("full",), "gc": ("gc", "full"), "lite": ("lite", "gc", "full")}
SANITIZER = re.compile(rb"Sanitizer|runtime error")
MEMORY_MIB = 2048


def binary(folder, program):
    for path in (os.path.join(folder, program, "vesker-" + program),
                 os.path.join(folder, "vesker-" + program)):
        if os.path.exists(path):
            return os.path.abspath(path)
    return None


def sanitized(path):
    """Whether the program (or the one a wrapper script starts) is built with
    AddressSanitizer, whose shadow memory needs an unbounded address space."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
            if head.startswith(b"#!"):
                m = re.search(rb'exec "?([^" \n]+)"?', head)
                return bool(m) and sanitized(m.group(1).decode())
            return b"__asan_init" in head + f.read()
    except OSError:
        return False


def limit_memory():
    limit = MEMORY_MIB << 20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


class Job:
    def __init__(self, label, text, program, mode):
        self.label, self.text, self.program, self.mode = label, text, program, mode
        self.path = None  # a file of the tree, run in place (bench programs)


def run_one(cmd, stdin, cwd, timeout, bounded):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cwd,
           "TESTS": os.path.join(ROOT, "tests")}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    try:
        p = subprocess.run(cmd, input=stdin, cwd=cwd, env=env, capture_output=True,
                           timeout=timeout, preexec_fn=limit_memory if bounded else None)
        return p.stdout, p.stderr, p.returncode
    except subprocess.TimeoutExpired as e:
        return e.stdout or b"", e.stderr or b"", "timeout"


def crashed(result):
    out, err, status = result
    return status == "timeout" or status < 0 or status == 86 or bool(SANITIZER.search(err))


def run_job(job, builds, args, work):
    """Runs one program with both builds; returns (job, before, after)."""
    results = []
    cwd = tempfile.mkdtemp(prefix="run-", dir=work)
    try:
        for folder in builds:
            shutil.rmtree(cwd)
            os.mkdir(cwd)
            exe = binary(folder, job.program)
            cmd = [exe] + args.extra
            stdin = job.text
            if job.mode == "file":
                if job.path:
                    cmd.append(job.path)
                else:
                    with open(os.path.join(cwd, "prog.scm"), "wb") as f:
                        f.write(job.text)
                    cmd.append("prog.scm")
                stdin = b""
            results.append(run_one(cmd, stdin, cwd, args.timeout, not args.sanitized[folder, job.program]))
    finally:
        shutil.rmtree(cwd, ignore_errors=True)
    return job, results[0], results[1]


def plain_cases():
    """(label, text, programs) of the behaviour cases that are plain programs on stdin."""
    sys.path.insert(0, os.path.join(ROOT, "tests"))
    import run as case_runner
    out = []
    for case in case_runner.load_cases(os.path.join(ROOT, "tests")):
        if (case.tty or case.screen or case.peers or case.setup or case.args is not None
                or case.mode != "stdin" or case.stdin or case.text.find("{port") >= 0):
            continue
        out.append((case.name, case.text.encode("latin-1"), sorted(case.only)))
    return out


def jobs_for(args):
    jobs = []
    for kind in args.programs:
        for i in range(args.count):
            text = gen_programs.program_text(kind, args.seed, i).encode()
            name = gen_programs.program_name(kind, args.seed, i)
            for p in RUNS_ON[kind]:
                if p in args.programs:
                    jobs.append(Job(name, text, p, "file" if i % 4 == 3 else "stdin"))
    if args.corpus:
        for path in sorted(glob.glob(os.path.join(ROOT, "bench", "programs", "*.scm"))):
            with open(path, "rb") as f:
                text = f.read()
            for p in args.programs:
                job = Job(os.path.relpath(path, ROOT), text, p, "file")
                job.path = path
                jobs.append(job)
        for path in sorted(glob.glob(os.path.join(HERE, "corpus", "*"))):
            if os.path.basename(path) == "README.txt":
                continue
            with open(path, "rb") as f:
                text = f.read()
            for p in args.programs:
                jobs.append(Job(os.path.relpath(path, ROOT), text, p, "stdin"))
        for label, text, only in plain_cases():
            for p in only:
                if p in args.programs:
                    jobs.append(Job("tests/" + label, text, p, "stdin"))
    return jobs


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            break
    else:
        i = min(len(a), len(b))
    lo = max(0, i - 60)
    return "at byte %d: before %r, after %r" % (i, a[lo:i + 60], b[lo:i + 60])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--programs", default="full,gc,lite")
    ap.add_argument("--count", type=int, default=200, help="generated programs of each kind")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--extra-args", default="", help="arguments for every run, e.g. --backtrace")
    ap.add_argument("--corpus", action="store_true")
    ap.add_argument("-j", "--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--save", help="folder for the programs that differ")
    ap.add_argument("--show", type=int, default=5, help="differences shown in full")
    # "--extra-args --backtrace": the value begins with "-", which argparse
    # would take for an option of its own.
    argv = sys.argv[1:]
    for i in range(len(argv) - 1):
        if argv[i] == "--extra-args":
            argv[i:i + 2] = ["--extra-args=" + argv[i + 1]]
            break
    args = ap.parse_args(argv)
    args.programs = [p for p in args.programs.split(",") if p]
    bad = [p for p in args.programs if p not in PROGRAMS]
    if bad:
        sys.exit("unknown program: %s" % ", ".join(bad))
    args.extra = shlex.split(args.extra_args)
    builds = (args.before, args.after)
    args.sanitized = {}
    for folder in builds:
        for p in args.programs:
            exe = binary(folder, p)
            if not exe:
                sys.exit("%s: no vesker-%s there" % (folder, p))
            args.sanitized[folder, p] = sanitized(exe)

    jobs = jobs_for(args)
    work = tempfile.mkdtemp(prefix="vesker-compare-")
    differ, crashes, counts = [], [], {}
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for job, before, after in pool.map(lambda j: run_job(j, builds, args, work), jobs):
                counts[job.program] = counts.get(job.program, 0) + 1
                if before != after:
                    differ.append((job, before, after))
                elif crashed(after):
                    crashes.append((job, before, after))
        # Each difference runs once more: a build whose results change from
        # run to run (memory reused too early, say) is told apart from one
        # that differs from the other for certain.
        unstable = set()
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            again = pool.map(lambda d: run_job(d[0], builds, args, work), differ)
            for (job, before, after), (_, before2, after2) in zip(differ, again):
                if before2 != before or after2 != after:
                    unstable.add(id(job))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("%d runs (%s), %d differ%s, %d crash in both" % (
        len(jobs), ", ".join("vesker-%s %d" % (p, counts.get(p, 0)) for p in PROGRAMS if p in counts),
        len(differ), " (%d from run to run as well)" % len(unstable) if unstable else "",
        len(crashes)))
    found = differ + crashes
    if not found:
        return 0
    save = args.save or tempfile.mkdtemp(prefix="vesker-differ-")
    os.makedirs(save, exist_ok=True)
    for n, (job, before, after) in enumerate(found):
        name = "%03d-%s-%s" % (n, job.program, re.sub(r"[^A-Za-z0-9.-]+", "_", job.label)[-60:])
        if not name.endswith(".scm"):
            name += ".scm"
        path = os.path.join(save, name)
        with open(path, "wb") as f:
            f.write(job.text)
        if n >= args.show:
            continue
        kind = "CRASH" if before == after else "UNSTABLE" if id(job) in unstable else "DIFFER"
        how = ("%s prog.scm  (prog.scm a copy of the file, in an empty folder)" if job.mode == "file"
               else "%s < FILE")
        print("\n%s [vesker-%s] %s\n  saved: %s\n  replay: %s" % (
            kind, job.program, job.label, path,
            how.replace("FILE", path) % " ".join([binary(args.before, job.program)] + args.extra)))
        for what, i in (("stdout", 0), ("stderr", 1)):
            if before[i] != after[i]:
                print("  %s %s" % (what, first_difference(before[i], after[i])))
        if before[2] != after[2] or kind == "CRASH":
            print("  status: before %s, after %s" % (before[2], after[2]))
            if kind == "CRASH":
                print("  stderr: %r" % after[1][-400:])
    if len(found) > args.show:
        print("\n... and %d more, all saved in %s" % (len(found) - args.show, save))
    return 1


if __name__ == "__main__":
    sys.exit(main())
