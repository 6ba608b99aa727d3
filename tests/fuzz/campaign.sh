#!/usr/bin/env bash
# A fuzzing campaign: builds the sandboxed programs with AFL++'s compiler under
# AddressSanitizer and UndefinedBehaviorSanitizer (build/fuzz.cmake), then runs
# afl-fuzz on each program, program texts fed on standard input, for a fixed
# time, and finally replays what it found (tests/fuzz/replay.sh).
#
#   tests/fuzz/campaign.sh [SECONDS [INSTANCES [PROGRAMS...]]]
#
# SECONDS per instance (default 1200), INSTANCES per program (default 1),
# PROGRAMS among full gc lite (default all three). Findings go to
# out-fuzz/findings/PROGRAM (crashes/ and hangs/ of each instance); a rerun
# with the same folder continues where the last one stopped.
# FUZZ_DEFINES adds build switches, FUZZ_OUT names the build folder: for
# example FUZZ_DEFINES=GC_STRESS=16 FUZZ_OUT=out-fuzz-stress fuzzes the
# collecting programs with a collection at every 16th allocation.
# Needs afl++ (apt-get install -y afl++).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-1200}
instances=${2:-1}
shift $(( $# < 2 ? $# : 2 ))
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(full gc lite)

command -v afl-fuzz >/dev/null || { echo "campaign.sh: afl-fuzz not found (apt-get install -y afl++)" >&2; exit 2; }

build=${FUZZ_OUT:-out-fuzz}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESKER_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=afl-clang-fast++ "-DVESKER_EXTRA_DEFINES=${FUZZ_DEFINES:-}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target vesker-full vesker-gc vesker-lite >/dev/null

# AFL++ expects a sanitizer report to end the program with a signal; the
# resident-size bound turns a run that eats the machine into a report too.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:detect_stack_use_after_return=0:hard_rss_limit_mb=3072
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
export AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_SKIP_CRASHES=1

pids=()
for p in "${programs[@]}"; do
  out=$build/findings/$p
  mkdir -p "$out"
  input=tests/fuzz/corpus
  [ -d "$out/main/queue" ] && input=-   # resume the earlier run
  for i in $(seq 1 "$instances"); do
    # The main instance also takes in seeds added to the corpus since.
    role=(-S "s$i"); [ "$i" -eq 1 ] && role=(-M main -F tests/fuzz/corpus)
    afl-fuzz -i "$input" -o "$out" "${role[@]}" -x tests/fuzz/dict -m none -t 2000 \
      -V "$seconds" -- "$build/$p/vesker-$p" >"$out/log-$i.txt" 2>&1 &
    pids+=($!)
  done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for p in "${programs[@]}"; do
  echo "== $p"
  for s in $build/findings/$p/*/fuzzer_stats; do
    grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|bitmap_cvg|saved_crashes|saved_hangs) ' "$s" | tr -s ' ' | tr '\n' ' '
    echo
  done
  # Earlier runs' crashes sit in crashes.DATE folders beside crashes/.
  tests/fuzz/replay.sh "$build/$p/vesker-$p" $build/findings/$p/*/crashes* || status=1
done
exit $status
