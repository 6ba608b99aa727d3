#pragma once
// Arenas: a thunk's allocations in one bump stretch, given back at once when
// nothing in it is still reachable. An adaptive mode skips the costly escape
// test while arenas keep escaping.

#include <cstdint>

#include "core/value.h"

inline constexpr uint64_t ARENA_SKIP_THRESHOLD = 128;  // escape rate above which tests are skipped
inline constexpr uint64_t ARENA_PROBE_EVERY = 16;      // skips between two probes

// Closes the arena an abandoned evaluation left open: its region is kept,
// like an arena whose contents escaped.
void arena_abandon_all();

// Builtins: each takes its evaluated arguments as one list.
Value bi_with_arena(Value args);      // with-arena
Value bi_arena_stats(Value args);     // arena-stats
Value bi_arena_set_mode(Value args);  // arena-set-mode
