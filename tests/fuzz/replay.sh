#!/usr/bin/env bash
# Replays program texts against one program: each file (or each file in a
# folder) is fed on standard input, in an empty temporary working directory,
# with a time bound. Every text must end with status 0 or 1 and, in a
# sanitizer build, without a sanitizer report. Prints each failure and a
# closing count; exits 1 if any failed.
#
#   tests/fuzz/replay.sh PROGRAM FILE-OR-FOLDER...
#
# TIMEOUT (seconds, default 10) bounds each run's time, MEMORY (MiB, default
# 2048) its memory: the address space of an ordinary build (ulimit -v), the
# resident size of a sanitizer build, whose shadow memory takes address space
# that no text uses. A run killed at either bound fails.
set -uo pipefail
program=$(realpath "$1")
shift
limit=${TIMEOUT:-10}
memory=${MEMORY:-2048}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=0:exitcode=86:abort_on_error=0:hard_rss_limit_mb=$memory
export UBSAN_OPTIONS=halt_on_error=1:exitcode=86:print_stacktrace=1
if grep -q __asan_init "$program"; then
  address_limit=unlimited
else
  address_limit=$((memory * 1024))
fi

files=()
for a in "$@"; do
  if [ -d "$a" ]; then
    for f in "$a"/*; do [ -f "$f" ] && [ "${f##*/}" != README.txt ] && files+=("$f"); done
  elif [ -f "$a" ]; then
    files+=("$a")
  fi
done

passed=0 failed=0
for f in "${files[@]}"; do
  rm -rf "$work/run" && mkdir "$work/run"
  text=$(realpath "$f")
  (cd "$work/run" && ulimit -v "$address_limit" &&
    timeout -s KILL "$limit" "$program" <"$text" >/dev/null 2>"$work/err")
  status=$?
  if { [ $status -eq 0 ] || [ $status -eq 1 ]; } && ! grep -q 'Sanitizer\|runtime error' "$work/err"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $f: status $status"
    head -c 2000 "$work/err"
  fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
