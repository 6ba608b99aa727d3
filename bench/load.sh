#!/bin/sh
# Load time: generates a source file of about 10 MB of definitions (procedures,
# string constants and quoted lists), loads it with each program and reports
# the best of a few runs, with the start-up time of an empty file for scale.
#
# Usage: bench/load.sh [BUILD_FOLDER] [MEGABYTES] [RUNS]   (default: out 10 3)
# Every definition stays live, so the collector builds need a heap of roughly
# four times the file size.
set -eu
out=${1:-out}
megabytes=${2:-10}
runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

python3 - "$work" "$megabytes" <<'PY'
import sys
work, megabytes = sys.argv[1], float(sys.argv[2])
forms, size, i = [], 0, 0
while size < megabytes * 1e6:
    kind = i % 5
    if kind == 0:
        text = "(define (walk%d a b) (if (< a b) (cons a (walk%d (+ a 1) b)) (list b \"end %d\")))\n" % (i, i, i)
    elif kind == 1:
        text = "(define table%d '((key%d . %d) (name . \"entry %d\") (flags #t #f ())))\n" % (i, i, i, i)
    else:
        text = "(define text%d \"constant string number %d, long enough to look like real data\")\n" % (i, i)
    forms.append(text)
    size += len(text)
    i += 1
last_text = max(k for k in range(max(0, i - 5), i) if k % 5 >= 2)
forms.append("(display (list (walk0 1 4) (cdr (car table1)) (string-length text%d)))\n" % last_text)
open(work + "/defs.scm", "w").write("".join(forms))
open(work + "/empty.scm", "w").write("")
print("generated %.1f MB, %d definitions" % (size / 1e6, i))
PY

python3 - "$work" "$out" "$runs" <<'PY'
import os, subprocess, sys, time
work, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def best(cmd):
    """Fastest of the runs: (seconds, largest resident set in MB, status, stdout, stderr)."""
    result = None
    for _ in range(runs):
        with open(work + "/stdout", "wb+") as so, open(work + "/stderr", "wb+") as se:
            start = time.perf_counter()
            proc = subprocess.Popen(cmd, stdout=so, stderr=se)
            _, status, usage = os.wait4(proc.pid, 0)
            elapsed = time.perf_counter() - start
            so.seek(0)
            se.seek(0)
            run = (elapsed, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status),
                   so.read().decode(), se.read().decode().strip())
        if result is None or run[0] < result[0]:
            result = run
    return result

for program in ("full", "gc", "lite"):
    binary = os.path.join(out, program, "vesker-" + program)
    if not os.path.exists(binary):
        print("vesker-%s: not built (%s)" % (program, binary))
        continue
    base = best([binary, work + "/empty.scm"])[0]
    t, rss, status, stdout, stderr = best([binary, work + "/defs.scm"])
    if status != 0:
        print("vesker-%s: failed with status %d: %s" % (program, status, stderr))
        continue
    print("vesker-%s: %8.1f ms load, %6.1f MB resident (start-up %.1f ms)  %s"
          % (program, (t - base) * 1000, rss, base * 1000, stdout))
PY
