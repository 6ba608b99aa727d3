#!/usr/bin/env python3
"""The table of wrong calls, generated from the builtin registry.

Every builtin in eval/builtins.def (those in its GC_NAIVE block only for the
collecting programs) is called with no arguments, with one argument of each
kind below, and with two arguments, each pair of kinds. Every call runs in a
process of its own, standard input /dev/null, in an empty working directory
(each worker's own, emptied after every call), with a time bound, the call
given as a file argument. The workers, one per core there is, start the
calls with posix_spawn, which costs the table far less than subprocess does.
The process must end with status 0 and nothing
on standard error, or with status 1 and one line on standard error beginning
with "Error: "; `exit` may also end with the status it was given.

    tests/wrong_calls.py --program full --binary out/full/vesker-full

Prints each failing call and a closing count; exits 1 if any failed.
"""
import argparse
import concurrent.futures
import os
import select
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import registry  # noqa: E402

# One value of each kind, as an expression. The port is a file in the
# call's own working directory, opened for writing.
KINDS = [
    ("fixnum", "3"),
    ("string", '"s"'),
    ("symbol", "'sym"),
    ("pair", "'(1 . 2)"),
    ("empty list", "'()"),
    ("vector", "(vector 1 2)"),
    ("hash table", "(make-hash-table)"),
    ("hash set", "(make-hash-set)"),
    ("procedure", "(lambda (x) x)"),
    ("builtin", "car"),
    ("port", '(open-output-file "port")'),
    ("string port", "(open-output-string)"),
    ("void", "(if #f #f)"),
]
FIXNUM_VALUE = 3  # what `exit` may end with when given the fixnum
ENV = {"PATH": "/usr/bin:/bin"}  # and the sanitizer options, when set


def builtins(program):
    """The language names of the registry, in number order, for one program."""
    return [name for name, _, _ in registry.builtins(program)]


def calls(program):
    for name in builtins(program):
        yield name, ()
        for k in KINDS:
            yield name, (k,)
        for k1 in KINDS:
            for k2 in KINDS:
                yield name, (k1, k2)


# Each worker's own folders, made when it starts: the working directory of
# its calls, and beside it the file that takes a call's standard error.
worker_dir = None
worker_stderr = None


def start_worker(top):
    global worker_dir, worker_stderr
    root = tempfile.mkdtemp(dir=top)
    worker_dir = os.path.join(root, "call")
    worker_stderr = os.path.join(root, "stderr")
    os.mkdir(worker_dir)
    os.chdir(worker_dir)


def empty_worker_dir():
    """Removes what a call left in the working directory; makes it anew when
    it cannot be emptied."""
    try:
        for entry in os.scandir(worker_dir):
            if entry.is_dir(follow_symlinks=False):
                shutil.rmtree(entry.path)
            else:
                os.unlink(entry.path)
    except OSError:
        shutil.rmtree(worker_dir, ignore_errors=True)
        os.makedirs(worker_dir, exist_ok=True)
    os.chdir(worker_dir)


def spawn(binary, timeout):
    """Runs the binary on call.scm; its exit status (or None at the time
    bound) and its standard error."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, worker_stderr, os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
                0o600)]
    pid = os.posix_spawn(binary, [binary, "call.scm"], ENV, file_actions=actions)
    ended = os.pidfd_open(pid)
    try:
        ready, _, _ = select.select([ended], [], [], timeout)
        if not ready:
            os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    finally:
        os.close(ended)
    with open(worker_stderr, "rb") as f:
        err = f.read()
    return (os.waitstatus_to_exitcode(status) if ready else None), err


def run_one(binary, timeout, name, args):
    """None when the call ends as it should, else its text and what was wrong.
    The call is a file argument, so that standard input stays /dev/null."""
    text = "(%s)\n" % " ".join([name] + [expr for _, expr in args])
    with open("call.scm", "w", encoding="latin-1") as f:
        f.write(text)
    try:
        status, err = spawn(binary, timeout)
    finally:
        empty_worker_dir()
    if status is None:
        return text, "no end within %g s" % timeout
    allowed = {0, 1}
    if name == "exit" and args and args[0][0] == "fixnum":
        allowed.add(FIXNUM_VALUE)
    if status not in allowed:
        return text, "status %d, stderr %r" % (status, err[:300])
    if status == 1 and not (err.startswith(b"Error: ") and err.count(b"\n") == 1
                            and err.endswith(b"\n")):
        return text, "status 1, stderr %r" % err[:300]
    if status == 0 and err:
        return text, "status 0, stderr %r" % err[:300]
    return None


def run_one_job(job):
    return run_one(*job)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True, choices=("full", "gc", "lite"))
    ap.add_argument("--binary", required=True)
    ap.add_argument("--timeout", type=float, default=10)
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if key in os.environ:
            ENV[key] = os.environ[key]
    table = list(calls(a.program))
    failed = 0
    with tempfile.TemporaryDirectory(prefix="vesker-wrong-calls-") as top, \
         concurrent.futures.ProcessPoolExecutor(a.jobs, initializer=start_worker,
                                                initargs=(top,)) as pool:
        jobs = [(binary, a.timeout, name, args) for name, args in table]
        for result in pool.map(run_one_job, jobs, chunksize=64):
            if result:
                failed += 1
                print("FAIL %s  %s" % (result[0].strip(), result[1]))
    print("%d passed, %d failed" % (len(table) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
