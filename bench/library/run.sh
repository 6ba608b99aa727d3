#!/usr/bin/env bash
# Times get-line on a file port and sort by an ordering procedure, each at two
# sizes so that growth shows, in each program and in Petite Chez Scheme
# (whole-process wall time, median of 5 runs, pinned to one core).
# Usage: bench/library/run.sh [build folder, default out] [core, default 0]
set -euo pipefail
out=$(cd "${1:-out}" && pwd)
core=${2:-0}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
median_of_5() {
  local ts=() t
  for _ in 1 2 3 4 5; do
    t=$( { /usr/bin/time -f %e taskset -c "$core" "$@" >/dev/null; } 2>&1 | tail -n 1)
    ts+=("$t")
  done
  printf '%s\n' "${ts[@]}" | sort -n | sed -n 3p
}
lines() {  # $1 lines of a line-stream, some empty
  python3 -c "
import sys
n = int(sys.argv[1])
sys.stdout.write(''.join('\n' if i % 7 == 0 else 'line %d of the input\n' % i for i in range(n)))
" "$1" > input
}
keys() {  # $1 keys, many repeated
  python3 -c "
import sys
n = int(sys.argv[1])
sys.stdout.write(''.join('%d\n' % ((i * 7919) % (n // 4)) for i in range(n)))
" "$1" > input
}
for n in 250000 1000000; do
  lines $n
  for p in full gc lite; do
    echo "get-line, $n lines: vesker-$p $(median_of_5 "$out/$p/vesker-$p" "$here/lines.scm")s"
  done
  if command -v petite >/dev/null; then
    echo "get-line, $n lines: petite $(median_of_5 petite --script "$here/lines-petite.ss")s"
  fi
done
for n in 50000 200000; do
  keys $n
  for p in full gc lite; do
    echo "sort by a procedure, $n pairs: vesker-$p $(median_of_5 "$out/$p/vesker-$p" --heap-limit=1G "$here/sort.scm")s"
  done
  if command -v petite >/dev/null; then
    echo "sort by a procedure, $n pairs: petite $(median_of_5 petite --script "$here/sort-petite.ss")s"
  fi
done
