#!/usr/bin/env bash
# Caught errors: wall time (median of 3) and peak resident memory of
# caught.scm and of the same recursions without the error (uncaught.scm), at
# two counts and two depths, so that growth with either shows.
# Usage: bench/errors/run.sh [build folder, default out] [core, default 11]
out=${1:-out}
core=${2:-11}
here=$(dirname "$0")
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for p in full gc lite; do
  for count in 10000 40000; do
    for depth in 10 1000; do
      for prog in caught uncaught; do
        times=()
        for _ in 1 2 3; do
          times+=("$( { taskset -c "$core" /usr/bin/time -f '%e %M' "$out/$p/vesker-$p" \
            "$here/$prog.scm" -- "$count" "$depth" >/tmp/bench-errors.$$; } 2>&1 )")
        done
        t=$(printf '%s\n' "${times[@]}" | awk '{print $1}' | median)
        m=$(printf '%s\n' "${times[@]}" | awk '{print $2}' | median)
        live=$(cat /tmp/bench-errors.$$)
        echo "vesker-$p $prog count=$count depth=$depth: ${t}s ${m}KB${live:+ live=$live}"
      done
    done
  done
done
rm -f /tmp/bench-errors.$$
