#!/bin/sh
# Instructions executed by allocation-heavy programs in vesker-gc and
# vesker-lite, counted by callgrind (the machine's load does not change them).
# Usage: bench/memory/callgrind.sh [BUILD_FOLDER]   (default: out)
set -eu
out=${1:-out}
here=$(dirname "$0")
for prog in pairs matrix-90 strings vectors; do
  for p in gc lite; do
    printf '%-10s %-5s ' "$prog" "$p"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$out/$p/vesker-$p" "$here/$prog.scm" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1 instructions/p'
  done
done
