#!/usr/bin/env python3
"""Runs the examples of the language guide against one program.

  guide_examples.py GUIDE PROGRAM BINARY

GUIDE is docs/language.md; PROGRAM is full, gc or lite. Every example of the
form `EXPR` → `RESULT` (what the loop prints for EXPR), `EXPR` prints `OUT`
(what EXPR writes) or `EXPR` prints nothing is fed to the program on standard
input, in a fresh temporary directory, after `SETUP` when the example reads
`SETUP` then `EXPR` .... Examples that use what only vesker-full has (macros,
quasiquotation, the prelude) or what vesker-lite lacks (the collector,
arenas) are skipped for the programs without it. Prints every mismatch and
exits 1 if there was one.
"""
import os
import re
import subprocess
import sys
import tempfile

CODE = r"(?:``\s([^|]+?)\s``|`([^`|]+)`)"
EXAMPLE = re.compile(r"(?:" + CODE + r" then )?" + CODE + r" (→|prints) (?:" + CODE + r"|(nothing))")
FULL_ONLY = re.compile(r"define-macro|`|\((caddr|1\+|square|sub1)[\s)]")
COLLECTOR_ONLY = re.compile(r"\b(gc-collect|gc-stats|with-arena|arena-stats|arena-set-mode)\b")


def main():
    guide, program, binary = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    with open(guide, encoding="utf-8") as fh:
        text = fh.read()
    checked, failed = 0, 0
    for m in EXAMPLE.finditer(text):
        setup = m.group(1) or m.group(2) or ""
        expr = m.group(3) or m.group(4)
        kind, result, nothing = m.group(5), m.group(6) or m.group(7), m.group(8)
        source = setup + "\n" + expr + "\n"
        if program != "full" and FULL_ONLY.search(source):
            continue
        if program == "lite" and COLLECTOR_ONLY.search(source):
            continue
        want = b"" if nothing else (result + ("\n" if kind == "→" else "")).encode()
        with tempfile.TemporaryDirectory(prefix="vesker-guide-") as tmp:
            run = subprocess.run([binary], input=source.encode(), capture_output=True,
                                 cwd=tmp, env={"PATH": "/usr/bin:/bin"}, timeout=30)
        checked += 1
        if (run.returncode, run.stdout, run.stderr) != (0, want, b""):
            failed += 1
            print("FAIL [%s] %r\n    want %r\n    got  %r, stderr %r, status %d"
                  % (program, source.strip(), want, run.stdout, run.stderr, run.returncode))
    print("guide examples, vesker-%s: %d passed, %d failed" % (program, checked - failed, failed))
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
