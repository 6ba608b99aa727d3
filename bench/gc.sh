#!/bin/sh
# Collector benchmarks in vesker-gc: the churn of short-lived pairs (peak
# resident size, wall time, collections) and the time of one collection over
# a million live pairs.
# Usage: bench/gc.sh [BUILD_FOLDER]   (default: out)
set -eu
out=${1:-out}
here=$(dirname "$0")
gc="$out/gc/vesker-gc"
echo "churn: 100 million short-lived pairs, 10,000 live; prints (collections . live bytes)"
/usr/bin/time -f "  wall %e s, peak resident %M KiB" "$gc" "$here/gc-churn.scm" 2>&1 | sed 's/^(/  (/'
echo "one collection over a million live pairs and a vector of a million elements"
/usr/bin/time -f "  wall %e s, peak resident %M KiB" "$gc" "$here/gc-live.scm" 2>&1 | sed 's/^(/  (/'
