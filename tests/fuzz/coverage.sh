#!/usr/bin/env bash
# The source coverage a campaign reached: builds the sandboxed programs with
# clang's coverage instrumentation (no sanitizers), runs every input a
# campaign kept (out-fuzz/findings/PROGRAM/*/queue) and prints llvm-cov's
# summary per program (regions, functions, lines, branches), once for all
# sources and once without the units only refused builtins use.
#
#   tests/fuzz/coverage.sh [PROGRAMS...]
set -euo pipefail
cd "$(dirname "$0")/../.."
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(full gc lite)

# The programs end through _exit, so the counters live in the profile file
# itself (continuous mode, %c) rather than being written at exit.
cov="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B out-fuzz-cov -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DVESKER_EXTRA_DEFINES=FUZZ_SANDBOX=1 "-DCMAKE_CXX_FLAGS=$cov -mllvm -runtime-counter-relocation -Wno-unused-command-line-argument" "-DCMAKE_EXE_LINKER_FLAGS=$cov" >/dev/null
cmake --build out-fuzz-cov -j "$(nproc)" --target vesker-full vesker-gc vesker-lite >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for p in "${programs[@]}"; do
  rm -rf "$work/prof" && mkdir "$work/prof"
  export LLVM_PROFILE_FILE="$work/prof/%c%p.profraw"
  find out-fuzz/findings/$p -path '*/queue/id*' -type f -print0 |
    xargs -0 -P "$(nproc)" -I{} sh -c 'cd "$1" && timeout -s KILL 10 "$2" <"$3" >/dev/null 2>&1; true' \
      sh "$work" "$PWD/out-fuzz-cov/$p/vesker-$p" "$PWD/{}"
  llvm-profdata merge -sparse "$work"/prof/*.profraw -o "$work/$p.profdata"
  echo "== $p"
  llvm-cov report "out-fuzz-cov/$p/vesker-$p" -instr-profile="$work/$p.profdata" | sed -n "1p;\$p"
  # Without the units whose builtins the sandbox refuses (sockets, child
  # processes, portals).
  llvm-cov report "out-fuzz-cov/$p/vesker-$p" -instr-profile="$work/$p.profdata" \
    -ignore-filename-regex='(io/net|io/process|top/portal_[a-z]*)\.cpp' | tail -1 | sed 's/^TOTAL    /REACHABLE/'
done
