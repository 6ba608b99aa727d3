#!/usr/bin/env bash
# Times read-line on 10 MB of short lines and on one 50 MB line, both from a
# child's output pipe, in each program and in Petite Chez Scheme's get-line
# reading the same bytes from a pipe (whole-process wall time, best of 3).
# Usage: bench/read-line/run.sh [build folder, default out]
set -euo pipefail
out=$(cd "${1:-out}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 -c "
import sys
lines, size = [], 0
while size < 10 * 1024 * 1024:
    s = 'line %d of a stream of short lines\n' % len(lines)
    lines.append(s)
    size += len(s)
open('short', 'w').write(''.join(lines))
open('long', 'w').write('x' * (50 * 1024 * 1024) + '\n')
"
best_of_3() {
  local best= t
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e "$@" >/dev/null; } 2>&1 | tail -n 1)
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
for input in short long; do
  cp "$input" input
  for p in full gc lite; do
    echo "$input: vesker-$p $(best_of_3 "$out/$p/vesker-$p" "$here/count.scm")s"
  done
  if command -v petite >/dev/null; then
    echo "$input: petite $(best_of_3 sh -c "cat input | petite --script '$here/count-petite.ss'")s"
  fi
done
