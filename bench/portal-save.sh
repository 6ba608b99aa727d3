#!/bin/sh
# Size and time of saving and resuming text portals: trees of shared pairs
# (each level one pair whose car and cdr are the level below, so a tree of
# N levels has N pairs and 2^N paths), and a list of 500,000 short strings
# with a vector holding one list 100,000 times. Prints, for each, the
# portal's size in bytes and the wall time of the process that saves it and
# of the one that resumes it.
#
# Usage: bench/portal-save.sh [BUILD_FOLDER] [PROGRAM]   (default: out full)
set -eu
out=$(cd "${1:-out}" && pwd)
program=${2:-full}
vesker="$out/$program/vesker-$program"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
now() { date +%s%N; }
run() {  # name, program text that saves the portal p, text that resumes it
  printf '%s' "$2" >save.scm
  printf '%s' "$3" >resume.scm
  t0=$(now); "$vesker" save.scm; t1=$(now); "$vesker" resume.scm >/dev/null; t2=$(now)
  printf '%-22s %10d bytes   save %6d ms   resume %6d ms\n' "$1" "$(wc -c <p)" \
    $(((t1 - t0) / 1000000)) $(((t2 - t1) / 1000000))
}
tree='(define (tree n) (if (= n 0) (quote ()) (let ((c (tree (- n 1)))) (cons c c))))'
for n in 20 22; do
  run "shared tree, $n levels" "$tree (define t (tree $n)) (portal-save \"p\")" \
    '(portal-resume "p") (display (eq? (car t) (cdr t)))'
done
run "500,000 strings" \
  '(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (number->string n) acc))))
   (define data (build 500000 (quote ()))) (define v (make-vector 100000 (list 1 2)))
   (portal-save "p")' \
  '(portal-resume "p") (display (length data))'
