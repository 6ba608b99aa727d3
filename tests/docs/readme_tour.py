#!/usr/bin/env python3
"""Runs the commands of the README's tour and compares what they print.

  readme_tour.py README BUILD_DIR

In the section "A five-minute tour", every indented block that holds a
command line (one beginning with "$ ", continued over further lines while a
quote is open) is run: each command in a shell, in a fresh temporary
directory that holds a copy of examples/ and a link out/ to BUILD_DIR, with
vesker-full on the PATH; what it writes (standard output and error) must be
the lines that follow it up to the next command. A command followed by
"vesker> " lines is a session at a terminal: it runs on a pseudo-terminal,
each entry typed after the prompt, then Ctrl-D, and the screen's text (its
control sequences taken out) must be the block. In a block whose commands
are apart (a blank line between), the first runs in the background, as in a
terminal of its own, until it has written what the block shows; the TCP
port 7070 of the examples is replaced by a free one, in the expected text
too. Prints every mismatch and exits 1 if there was one.
"""
import os
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PROMPT = "vesker> "
CSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
EXAMPLE_PORT = "7070"


def tour_blocks(readme):
    """The tour's indented blocks, each a list of lines (blank lines kept)."""
    text = readme.split("## A five-minute tour", 1)[1].split("\n## ", 1)[0]
    blocks, current = [], []
    for line in text.split("\n"):
        if line.startswith("    ") or (line == "" and current):
            current.append(line[4:])
        else:
            if current:
                blocks.append(current)
            current = []
    if current:
        blocks.append(current)
    return [[l for l in b] for b in blocks]


def commands(block):
    """(command, expected lines, apart) for each command of a block; apart is
    set when a blank line separates the command from the one before it."""
    out, i, blank = [], 0, False
    while i < len(block):
        line = block[i]
        if not line.startswith("$ "):
            blank = blank or line == ""
            if out and line:
                out[-1][1].append(line)
            i += 1
            continue
        command = line[2:]
        while True:
            try:
                shlex.split(command)
                break
            except ValueError:
                i += 1
                command += "\n" + block[i]
        out.append((command, [], blank and bool(out)))
        blank = False
        i += 1
    for c in out:
        while c[1] and c[1][-1] == "":
            c[1].pop()
    return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


def run_session(command, entries, cwd, env):
    """The screen's text of a session typed at a terminal."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(command, shell=True, cwd=cwd, env=env, stdin=slave, stdout=slave,
                            stderr=slave, start_new_session=True)
    os.close(slave)
    screen = b""
    for entry in entries + [b"\x04"]:
        end = time.time() + 0.5
        while time.time() < end:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    screen += os.read(master, 65536)
                except OSError:
                    break
        os.write(master, entry)
    end = time.time() + 10
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        screen += data
    proc.wait(timeout=10)
    os.close(master)
    text = CSI.sub(b"", screen).replace(b"\r\n", b"\n").decode("utf-8", "replace")
    return text[:-len(PROMPT) - 1] if text.endswith(PROMPT + "\n") else text


def main():
    readme, build = sys.argv[1], os.path.abspath(sys.argv[2])
    source = os.path.dirname(os.path.abspath(readme))
    with open(readme, encoding="utf-8") as fh:
        blocks = [b for b in tour_blocks(fh.read()) if any(l.startswith("$ ") for l in b)]
    failures = 0
    for block in blocks:
        port = free_port()
        with tempfile.TemporaryDirectory(prefix="vesker-tour-") as tmp:
            shutil.copytree(os.path.join(source, "examples"), os.path.join(tmp, "examples"),
                            symlinks=True)
            for name in os.listdir(os.path.join(tmp, "examples")):
                path = os.path.join(tmp, "examples", name)
                with open(path, "rb") as fh:
                    text = fh.read()
                if EXAMPLE_PORT.encode() in text:
                    with open(path, "wb") as fh:
                        fh.write(text.replace(EXAMPLE_PORT.encode(), port.encode()))
            os.symlink(build, os.path.join(tmp, "out"))
            os.mkdir(os.path.join(tmp, "bin"))
            os.symlink(os.path.join(build, "full", "vesker-full"),
                       os.path.join(tmp, "bin", "vesker-full"))
            env = {"PATH": os.path.join(tmp, "bin") + ":/usr/bin:/bin", "HOME": tmp,
                   "TERM": "xterm"}
            background = None
            steps = commands(block)
            for n, (command, expected, apart) in enumerate(steps):
                want = "\n".join(expected).replace(EXAMPLE_PORT, port)
                if want:
                    want += "\n"
                if expected and expected[0].startswith(PROMPT):
                    entries = [(l[len(PROMPT):] + "\n").encode() for l in expected
                               if l.startswith(PROMPT)]
                    got = run_session(command, entries, tmp, env)
                elif n + 1 < len(steps) and steps[n + 1][2]:
                    # Runs on in a terminal of its own while the next one talks to it.
                    background = subprocess.Popen(command, shell=True, cwd=tmp, env=env,
                                                  stdout=subprocess.PIPE,
                                                  stderr=subprocess.STDOUT,
                                                  start_new_session=True)
                    got = b""
                    end = time.time() + 10
                    while len(got) < len(want.encode()) and time.time() < end:
                        ready, _, _ = select.select([background.stdout], [], [], 0.1)
                        if ready:
                            chunk = os.read(background.stdout.fileno(), 65536)
                            if not chunk:
                                break
                            got += chunk
                    got = got.decode("utf-8", "replace")
                else:
                    r = subprocess.run(command, shell=True, cwd=tmp, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, timeout=60)
                    got = r.stdout.decode("utf-8", "replace")
                if got != want:
                    failures += 1
                    print("FAIL $ %s\n    expected %r\n    got      %r" % (command, want, got))
            if background:
                os.killpg(background.pid, signal.SIGKILL)
                background.wait()
    print("README tour: %d commands failed" % failures)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
