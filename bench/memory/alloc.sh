#!/bin/sh
# Allocator benchmarks: wall time and peak resident size of each program in
# vesker-gc and vesker-lite, and the collector churn and live-heap programs.
# Usage: bench/memory/alloc.sh [BUILD_FOLDER]   (default: out)
set -eu
out=${1:-out}
here=$(dirname "$0")
for prog in matrix-90 matrix-200 strings vectors pairs ../gc-churn ../gc-live; do
  for p in gc lite; do
    case "$p:$prog" in lite:../gc-*) continue ;; esac
    printf '%-10s %-12s ' "$(basename "$prog")" "$p"
    /usr/bin/time -f "wall %e s, peak resident %M KiB" "$out/$p/vesker-$p" "$here/$prog.scm" 2>&1 |
      tr '\n' ' '
    echo
  done
done
