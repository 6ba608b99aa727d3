#!/usr/bin/env bash
# Times the tail loop in each program (whole-process wall time, best of 3).
# Usage: bench/tail-loop.sh [build folder, default out]
out=${1:-out}
here=$(dirname "$0")
for p in full gc lite; do
  best=
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e "$out/$p/vesker-$p" "$here/tail-loop.scm" >/dev/null; } 2>&1 )
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "vesker-$p: ${best}s"
done
