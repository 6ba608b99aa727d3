#!/usr/bin/env python3
"""Runs the behaviour cases against one program.

A case file is a .scm program text; a file may hold several cases, each
starting with a line ';;; case: NAME'. Directives are comment lines inside
the case:

  ; only: full gc          programs the case concerns (default: all three)
  ; expect: TEXT           one line of standard output (TEXT and a newline)
  ; stdout: LITERAL        exact standard output bytes (a Python string literal)
  ; error: TEXT            one line of standard error
  ; stderr: LITERAL        exact standard error bytes
  ; status: N              exit status (default 0)
  ; run: file              pass the text as a file argument, not on stdin
  ; args: A B ...          command-line arguments ({case} is the case's file)
  ; stdin: LITERAL         what standard input holds when the text is a file
  ; setup: COMMAND         shell command run first in the case's directory
  ; tty                    standard input is a terminal; the text is typed
                           into it (\\x04 in a 'stdin:' literal is Ctrl-D,
                           \\x03 Ctrl-C), a line, a control key or up to a Tab
                           at a time
  ; paste                  with tty: the text goes into the terminal in one
                           write, as a paste does
  ; screen: COLUMNS        with tty: standard output is that terminal too, of
                           COLUMNS columns; the expected standard output is
                           all the terminal shows (echo and escapes included).
                           Without tty: standard output alone is a terminal,
                           standard input the text as ever
  ; screen-stderr          with screen: standard error is that terminal too
                           (its bytes are part of the expected standard output)
  ; timeout: SECONDS       time bound (default 30)
  ; peer: COMMAND          shell command started in the background in the
                           case's directory after the setup; the program
                           starts once the peer has written its first line
                           to standard output (its "ready" line; later output
                           is discarded). The peer is killed, with everything
                           it started, when the program has ended. Several
                           peers may be given.

A token {port}, {port2}, ... anywhere in the case's text, its arguments,
setup, peer commands or stdin is replaced by a TCP port number that was free
on 127.0.0.1 when the case started; each distinct token gets its own port.
A case with such tokens that fails runs once more, on new ports, before it
counts as failed (the runner says so in a line that begins with "again").

Each case runs in a fresh temporary directory; TESTS is set to the tests
folder and VESKER to the program. Prints failures and the closing line
'N passed, N failed'.
"""
import argparse
import ast
import concurrent.futures
import fcntl
import os
import pty
import random
import re
import select
import shlex
import signal
import socket
import subprocess
import struct
import sys
import tempfile
import termios
import threading
import time

PROGRAMS = ("full", "gc", "lite")


class Case:
    def __init__(self, path, name, text):
        self.path, self.name, self.text = path, name, text
        self.only = set(PROGRAMS)
        self.stdout, self.stderr, self.status = b"", b"", 0
        self.mode, self.args, self.stdin, self.setup = "stdin", None, b"", []
        self.tty, self.timeout, self.peers, self.screen = False, 30, [], None
        self.paste, self.screen_stderr = False, False
        for line in text.splitlines():
            m = re.match(r"\s*;\s*(only|expect|stdout|error|stderr|status|run|args|stdin|setup|timeout|peer|screen):\s?(.*)$", line)
            if not m:
                flag = re.match(r"\s*;\s*(tty|paste|screen-stderr)\s*$", line)
                if flag:
                    setattr(self, flag.group(1).replace("-", "_"), True)
                continue
            key, val = m.group(1), m.group(2)
            if key == "only":
                self.only = set(val.split())
            elif key == "expect":
                self.stdout += val.encode("latin-1") + b"\n"
            elif key == "stdout":
                self.stdout += literal(val)
            elif key == "error":
                self.stderr += val.encode("latin-1") + b"\n"
            elif key == "stderr":
                self.stderr += literal(val)
            elif key == "status":
                self.status = int(val)
            elif key == "run":
                self.mode = val.strip()
            elif key == "args":
                self.args = val
            elif key == "stdin":
                self.stdin += literal(val)
            elif key == "setup":
                self.setup.append(val)
            elif key == "timeout":
                self.timeout = float(val)
            elif key == "peer":
                self.peers.append(val)
            elif key == "screen":
                self.screen = int(val)


def literal(text):
    v = ast.literal_eval(text.strip())
    return v.encode("latin-1") if isinstance(v, str) else v


def load_cases(root):
    cases = []
    for folder, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            if not f.endswith(".scm") or "fixtures" in folder.split(os.sep):
                continue
            path = os.path.join(folder, f)
            with open(path, "rb") as fh:
                text = fh.read().decode("latin-1")
            parts = re.split(r"^;;; case: *(.*)$", text, flags=re.M)
            rel = os.path.relpath(path, root)
            if len(parts) == 1:
                cases.append(Case(rel, rel, text))
            else:
                for i in range(1, len(parts), 2):
                    cases.append(Case(rel, rel + ": " + parts[i].strip(), parts[i + 1]))
    return cases


def take_terminal():
    """In the child: the terminal on standard input (or else on standard
    output) becomes its controlling terminal, so that Ctrl-C typed into it
    sends SIGINT."""
    fd = 0 if os.isatty(0) else 1
    fcntl.ioctl(fd, termios.TIOCSCTTY, 0)


def run_tty(cmd, cwd, env, typed, timeout, screen, case):
    """Runs cmd with a terminal: on standard input (case.tty), on standard
    output (screen), on standard error too (case.screen_stderr). Standard
    input that is not the terminal is a pipe holding `typed`."""
    master, slave = pty.openpty()
    if screen:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, screen, 0, 0))
    proc = subprocess.Popen(cmd, cwd=cwd, env=env,
                            stdin=slave if case.tty else subprocess.PIPE,
                            stdout=slave if screen else subprocess.PIPE,
                            stderr=slave if case.screen_stderr else subprocess.PIPE,
                            close_fds=True, start_new_session=True,
                            preexec_fn=take_terminal)
    os.close(slave)
    if not case.tty:
        proc.stdin.write(typed)
        proc.stdin.close()
        typed = b""
    out, err = b"", b""
    deadline = time.time() + timeout
    # Type one line, one control key, or up to a Tab at a time, each once the
    # prompt (or the completion) has had time to appear, as a person would;
    # a paste goes in whole.
    chunks = [typed] if case.paste else re.split(b"(?<=[\n\x03\x04\t])", typed)
    streams = {master if screen else proc.stdout.fileno(): "out"}
    if not case.screen_stderr:
        streams[proc.stderr.fileno()] = "err"
    for chunk in chunks + [None]:
        if chunk:
            time.sleep(0.15)
            os.write(master, chunk)
        end = time.time() + (0.3 if chunk is not None else timeout)
        while streams and time.time() < min(end, deadline):
            ready, _, _ = select.select(list(streams), [], [], 0.05)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:  # the terminal's other end is closed
                    data = b""
                if not data:
                    del streams[fd]
                elif streams[fd] == "out":
                    out += data
                else:
                    err += data
            if proc.poll() is not None and not ready:
                break
    try:
        status = proc.wait(timeout=max(0.1, deadline - time.time()))
    except subprocess.TimeoutExpired:
        proc.kill()
        status = "timeout"
    os.close(master)
    return out, err, status


PORT_TOKEN = re.compile(r"\{port\d*\}")
ports_lock = threading.Lock()
ports_given = set()


def ephemeral_low():
    """The lowest port the system hands out to connections of its own."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as fh:
            return int(fh.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


# Ports for the cases lie below the range the system takes connections'
# local ports from: a case that closes its listener and listens again on
# the same port must not find a connection of another test there.
CASE_PORTS = range(10000, max(10001, ephemeral_low()))


# Runs of this runner side by side (one per program under ctest, and other
# checkouts' runs on the same machine) draw from the same ports, and a port
# found free is not bound until its case listens. Each run claims the ports
# it gives out with a lock on a file of that port's own, held until the run
# ends (the system lets go of it when the process does, however it ends), so
# no two runs give out one port at the same time.
PORT_CLAIMS = os.path.join(tempfile.gettempdir(), "vesker-test-ports")
port_claims = []  # the open claim files, kept so that their locks stay held


def claim_port(port):
    """True when no other run holds the port; it is then this run's."""
    try:
        os.makedirs(PORT_CLAIMS, exist_ok=True)
        fd = os.open(os.path.join(PORT_CLAIMS, str(port)), os.O_RDWR | os.O_CREAT, 0o666)
    except OSError:
        return True  # no place for claims: fall back on the bind probe alone
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    port_claims.append(fd)
    return True


def free_port():
    """A port nobody on 127.0.0.1 uses now, never the same one twice in a run,
    and given out by no other run while this one lasts."""
    with ports_lock:
        while True:
            port = random.choice(CASE_PORTS)
            if port in ports_given:
                continue
            if not claim_port(port):
                continue
            ports_given.add(port)
            with socket.socket() as s:
                try:
                    s.bind(("127.0.0.1", port))
                except OSError:
                    continue
            return port


def uses_ports(case):
    """True when the case has a port token anywhere."""
    fields = [case.text, case.args or "", "\n".join(case.setup), "\n".join(case.peers),
              case.stdin.decode("latin-1")]
    return any(PORT_TOKEN.search(f) for f in fields)


def substitute_ports(case):
    """The case's text, args, setup, peers and stdin with every port token replaced."""
    fields = [case.text, case.args or "", "\n".join(case.setup), "\n".join(case.peers),
              case.stdin.decode("latin-1")]
    ports = {t: str(free_port()) for t in sorted(set(PORT_TOKEN.findall("".join(fields))))}
    sub = lambda text: PORT_TOKEN.sub(lambda m: ports[m.group(0)], text)
    return (sub(case.text), None if case.args is None else sub(case.args),
            [sub(c) for c in case.setup], [sub(c) for c in case.peers],
            sub(case.stdin.decode("latin-1")).encode("latin-1"))


def start_peer(command, cwd, env, index, deadline):
    """Starts a peer and waits for its ready line; returns (process, error or None)."""
    log = open(os.path.join(cwd, ".peer%d.err" % index), "wb")
    proc = subprocess.Popen(command, shell=True, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=log, start_new_session=True)
    log.close()
    line = b""
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([proc.stdout], [], [], max(0, deadline - time.time()))
        chunk = os.read(proc.stdout.fileno(), 1) if ready else b""
        if not chunk:
            return proc, "peer %r never became ready" % command
        line += chunk
    threading.Thread(target=proc.stdout.read, daemon=True).start()
    return proc, None


def stop_peer(proc):
    try:
        proc.wait(timeout=2)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def run_case(case, program, binary, root):
    problems = []
    with tempfile.TemporaryDirectory(prefix="vesker-case-") as tmp:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TESTS": os.path.abspath(root),
               "VESKER": os.path.abspath(binary), "HOME": tmp}
        text, args, setup, peers, case_stdin = substitute_ports(case)
        for command in setup:
            subprocess.run(command, shell=True, cwd=tmp, env=env, check=False, timeout=case.timeout)
        case_file = os.path.join(tmp, "case.scm")
        with open(case_file, "wb") as fh:
            fh.write(text.encode("latin-1"))
        cmd = [binary]
        stdin = text.encode("latin-1")
        if case.mode == "file":
            cmd.append(case_file)
            stdin = case_stdin
        if args is not None:
            cmd += [a.replace("{case}", case_file) for a in shlex.split(args)]
        started = []
        deadline = time.time() + case.timeout
        for i, command in enumerate(peers):
            proc, error = start_peer(command, tmp, env, i, deadline)
            started.append(proc)
            if error:
                problems.append(error)
        if problems:
            out, err, status = b"", b"", "not run"
        elif case.tty or case.screen:
            out, err, status = run_tty(cmd, tmp, env, case_stdin or stdin, case.timeout,
                                       case.screen, case)
        else:
            try:
                p = subprocess.run(cmd, cwd=tmp, env=env, input=stdin, capture_output=True,
                                   timeout=case.timeout)
                out, err, status = p.stdout, p.stderr, p.returncode
            except subprocess.TimeoutExpired as e:
                out, err, status = e.stdout or b"", e.stderr or b"", "timeout"
        for proc in started:
            stop_peer(proc)
        peer_errors = b""
        for i in range(len(started)):
            with open(os.path.join(tmp, ".peer%d.err" % i), "rb") as fh:
                peer_errors += fh.read()

    if out != case.stdout:
        problems.append("stdout: expected %r\n          got      %r" % (case.stdout[:2000], out[:2000]))
    if err != case.stderr:
        problems.append("stderr: expected %r\n          got      %r" % (case.stderr[:2000], err[:2000]))
    if status != case.status:
        problems.append("status: expected %r, got %r" % (case.status, status))
    if problems and peer_errors:
        problems.append("peer stderr: %r" % peer_errors[:2000])
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True, choices=PROGRAMS)
    ap.add_argument("--binary", required=True)
    ap.add_argument("--filter", default="")
    # Most cases spend their time waiting (a terminal typed into at a
    # person's pace, a peer, a time bound), so more run at once than there
    # are cores.
    ap.add_argument("--jobs", type=int, default=max(4, 3 * len(os.sched_getaffinity(0))))
    ap.add_argument("--timeout-scale", type=float, default=1.0,
                    help="multiply every time bound (for slow instrumented builds)")
    ap.add_argument("root")
    a = ap.parse_args()
    a.binary = os.path.abspath(a.binary)
    # Cases that type Ctrl-C expect its default action. Started as a
    # background job of a shell, this runner finds SIGINT ignored, and every
    # program it started would inherit that; a handler of its own is reset
    # to the default in them instead.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    cases = [c for c in load_cases(a.root) if a.program in c.only and a.filter in c.name]
    for c in cases:
        c.timeout *= a.timeout_scale
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = pool.map(lambda c: (c, run_case(c, a.program, a.binary, a.root)), cases)
        for case, problems in results:
            if problems and uses_ports(case):
                # A case on TCP ports runs once more, on new ports, before
                # it counts as failed: a port found free can be taken by
                # another process before the program listens on it.
                print("again [%s] %s (it failed once: %s)" % (a.program, case.name, problems[0]))
                problems = run_case(case, a.program, a.binary, a.root)
            if problems:
                failed += 1
                print("FAIL [%s] %s" % (a.program, case.name))
                for p in problems:
                    print("    " + p)
    print("vesker-%s: %d passed, %d failed" % (a.program, len(cases) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
