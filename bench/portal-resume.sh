#!/bin/sh
# The memory and time a text portal's resume takes, at two sizes of each of
# three kinds of data: vectors whose items all name one list, a list of short
# strings bound twice with a vector and a table of them, and one long vector
# of numbers. For each portal it prints the live data when saved (what the
# collector found after a collection), the portal's size, the smallest heap
# limit (in MiB) under which a fresh process resumes it, and the median wall
# time of three resumes without a limit of their own (the program's default).
#
# Usage: bench/portal-resume.sh [BUILD_FOLDER] [PROGRAM] [CORE]
#        (default: out gc 8; the runs are pinned to CORE with taskset)
set -eu
out=$(cd "${1:-out}" && pwd)
program=${2:-gc}
core=${3:-8}
vesker="$out/$program/vesker-$program"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
now() { date +%s%N; }

# True when the portal p resumes under a heap limit of $1 MiB.
resumes_under() {
  out=$(taskset -c "$core" "$vesker" --heap-limit="$1"M -e '(display (portal-resume "p"))' 2>&1) &&
    [ "$out" = "#<void>" ]
}

run() {  # name, program text that defines the data
  printf '%s (portal-save "p") (gc-collect) (display (cdr (gc-stats)))' "$2" >save.scm
  live=$(taskset -c "$core" "$vesker" --heap-limit=1G save.scm)
  lo=1 hi=1024  # resumes under hi, not under lo (checked below)
  if resumes_under $lo; then hi=$lo; fi
  while [ $((hi - lo)) -gt 1 ]; do
    mid=$(((lo + hi) / 2))
    if resumes_under $mid; then hi=$mid; else lo=$mid; fi
  done
  times=""
  for i in 1 2 3; do
    t0=$(now); taskset -c "$core" "$vesker" -e '(portal-resume "p")' >/dev/null 2>&1 || true; t1=$(now)
    times="$times $(((t1 - t0) / 1000000))"
  done
  median=$(printf '%s\n' $times | sort -n | sed -n 2p)
  printf '%-28s live %6d KiB   portal %6d KiB   resumes at %4d MiB   %6d ms\n' "$1" \
    $((live / 1024)) $(($(wc -c <p) / 1024)) "$hi" "$median"
}

for n in 200000 600000; do
  run "3 vectors of $n" "(define a (make-vector $n (list 1 2))) (define b (make-vector $n (list 1 2))) (define c (make-vector $n (list 1 2)))"
done
strings='(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (number->string n) acc))))'
for n in 50000 150000; do
  run "$n strings, vector, table" "$strings (define d (build $n (quote ()))) (define e d) (define v (list->vector d)) (define t (make-hash-table)) (for-each (lambda (s) (hash-table-set! t s 1)) d)"
done
for n in 1000000 3000000; do
  run "vector of $n numbers" "(define v (make-vector $n 7))"
done
