#pragma once
// Arenas: a thunk's allocations in one bump stretch, given back at once when
// nothing in it is still reachable. An adaptive mode skips the costly escape
// test while arenas keep escaping.

#include <cstdint>

#include "core/value.h"

inline constexpr uint64_t ARENA_SKIP_THRESHOLD = 128;  // escape rate above which tests are skipped
inline constexpr uint64_t ARENA_PROBE_EVERY = 16;      // skips between two probes

// The with-arena calls in progress.
uint64_t arena_depth();
// Closes the arenas an abandoned evaluation left open, down to `depth`
// calls in progress: each is counted as an arena whose contents escaped,
// and its region is kept.
void arena_abandon_to(uint64_t depth);

// How with-arena calls its thunk: the evaluator's apply_proc_raw, which sits
// above the collector, installed with the builtins at start-up. The call
// stays in bi_with_arena's own frame, below which the escape test clears the
// stack, so what the test finds on the stack is as it always was.
extern Value (*arena_apply_hook)(Value proc, Value args);

// Builtins: each takes its evaluated arguments as one list.
Value bi_with_arena(Value args);      // with-arena
Value bi_arena_stats(Value args);     // arena-stats
Value bi_arena_set_mode(Value args);  // arena-set-mode
