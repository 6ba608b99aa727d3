#pragma once
// Arenas: a thunk's allocations in one bump stretch, given back at once when
// nothing in it is still reachable. An adaptive mode skips the costly escape
// test while arenas keep escaping.

#include <cstdint>

#include "core/value.h"

inline constexpr uint64_t ARENA_SKIP_THRESHOLD = 128;  // escape rate above which tests are skipped
inline constexpr uint64_t ARENA_PROBE_EVERY = 16;      // skips between two probes

extern uint8_t* arena_heap_ptr_snap;     // heap_ptr when the latest arena opened
extern uint64_t arena_calls;             // with-arena calls begun
extern uint64_t arena_resets;            // arenas whose region was given back
extern uint64_t arena_escapes;           // arenas whose region was kept
extern uint64_t arena_bytes_reclaimed;   // bytes, headers included, given back by resets
extern uint64_t arena_escape_rate;       // moving average of escapes: 256 = all, 0 = none
extern uint64_t arena_verifies_skipped;  // escape tests skipped by the adaptive mode
extern uint64_t arena_probe_countdown;   // tests still to skip before the next probe
extern int64_t arena_adaptive_mode;      // 0: test every arena; otherwise adaptive (start: 1)

// Feeds one outcome (1 escaped, 0 reclaimed) into the moving average.
void arena_update_ema(uint64_t escaped);
// The escape test of the open arena, then its reset or its keeping; 0 when
// the region was given back, 1 when it was kept.
uint64_t arena_verify_and_commit(Value result);

// Closes the arena an abandoned evaluation left open: its region is kept,
// like an arena whose contents escaped.
void arena_abandon_all();

// Builtins: each takes its evaluated arguments as one list.
Value bi_with_arena(Value args);      // with-arena
Value bi_arena_stats(Value args);     // arena-stats
Value bi_arena_set_mode(Value args);  // arena-set-mode
