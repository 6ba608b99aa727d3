#!/bin/sh
# Resident memory across repeated image portal rounds in one vesker-lite
# process: each top-level form of a generated file saves the heap (a few
# hundred kilobytes of live data) and resumes it at once. Prints the
# process's VmRSS and the heap's growth after 10 rounds and after all of them;
# the heap grows by what each round's own form allocates (the lite build
# never collects), so RSS should grow by no more than the heap does. Then as
# many rounds again, each resuming from inside a nested load of a 1 MB file,
# whose copy the resume must give back.
#
# Usage: bench/resume-rounds.sh [BUILD_FOLDER] [ROUNDS]   (default: out 1000)
set -eu
out=$(cd "${1:-out}" && pwd)
rounds=${2:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
python3 - "$rounds" >rounds.scm <<'PY'
import sys
rounds = int(sys.argv[1])
print('(define (rss) (let ((p (spawn-process-stdio "/bin/sh" (list "-c" "grep VmRSS /proc/$PPID/status"))))'
      ' (let ((line (read-line (cdr p)))) (close-port (car p)) (close-port (cdr p)) line)))')
print('(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (number->string n) acc))))')
print('(define data (build 20000 (quote ())))')
print('(define n 0)')
print('(define start (heap-snapshot))')
for i in range(rounds):
    if i == 10:
        print('(display "after 10 rounds:   ") (display (rss)) (display ", heap ")'
              ' (display (* 8 (- (heap-snapshot) start))) (newline)')
    print('(begin (set! n (+ n 1)) (portal-save "p.img") (portal-resume "p.img"))')
print('(display "after %d rounds: ") (display (rss)) (display ", heap ")'
      ' (display (* 8 (- (heap-snapshot) start))) (newline)' % rounds)
print('(display (list n (length data))) (newline)')
for i in range(rounds):
    print('(load "inner.scm")')
print('(display "after %d nested: ") (display (rss)) (display ", heap ")'
      ' (display (* 8 (- (heap-snapshot) start))) (newline)' % rounds)
PY
python3 -c "print('(portal-save \"p.img\")\n(portal-resume \"p.img\")\n' + (';' + 'x' * 99 + '\n') * 10000)" >inner.scm
"$out/lite/vesker-lite" rounds.scm
