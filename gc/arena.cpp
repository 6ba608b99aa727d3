// Arenas: opening a bump stretch around a thunk, the escape test, the reset,
// and the adaptive skipping of the test.
#ifdef GC_NAIVE
#include "gc/arena.h"

#include <cstring>

#include "core/args.h"
#include "core/heap.h"
#include "core/object.h"
#include "core/stack.h"
#include "gc/collect.h"

static uint8_t* arena_heap_ptr_snap;     // heap_ptr when the latest arena opened
static uint64_t arena_calls;             // with-arena calls begun
static uint64_t arena_resets;            // arenas whose region was given back
static uint64_t arena_escapes;           // arenas whose region was kept
static uint64_t arena_bytes_reclaimed;   // bytes, headers included, given back by resets
static uint64_t arena_escape_rate;       // moving average of escapes: 256 = all, 0 = none
static uint64_t arena_verifies_skipped;  // escape tests skipped by the adaptive mode
static uint64_t arena_probe_countdown;   // tests still to skip before the next probe
static int64_t arena_adaptive_mode = 1;  // 0: test every arena; otherwise adaptive (start: 1)
static uint64_t arena_calls_running;     // with-arena calls whose thunk has not returned

// Feeds one outcome (1 escaped, 0 reclaimed) into the moving average.
static void arena_update_ema(uint64_t escaped) {
  arena_escape_rate = (7 * arena_escape_rate + 256 * escaped) >> 3;
}

// True when the blocks from the region's start tile the current chunk up to
// heap_ptr, none of them marked; false when one is marked or the region
// cannot be walked (the cursor was moved below its start, or its start is
// no longer a block boundary).
static bool region_unmarked(const uint8_t* start) {
  if (start < heap_current_base() || start > heap_ptr) return false;
  if (start < heap_ptr && !gc_block_starts_at(start)) return false;
  for (const uint8_t* p = start; p < heap_ptr;) {
    uint64_t h = *reinterpret_cast<const uint64_t*>(p);
    uint64_t room = static_cast<uint64_t>(heap_ptr - p);
    uint64_t size = header_size(h);
    if ((h & 1) || room < 16 || size < 8 || size > room - 8) return false;
    p += 8 + size;
  }
  return true;
}

// The escape test of the open arena, then its reset or its keeping; 0 when
// the region was given back, 1 when it was kept.
[[gnu::noinline]] static uint64_t arena_verify_and_commit(Value result) {
  gc_mark_roots();
  gc_push_if_heap(result);
  gc_mark_drain();
  arena_active = false;
  if (!region_unmarked(arena_heap_ptr_snap)) {
    arena_escapes++;
    gc_sweep();
    return 1;
  }
  arena_bytes_reclaimed += static_cast<uint64_t>(heap_ptr - arena_heap_ptr_snap);
  heap_ptr = arena_heap_ptr_snap;
  arena_resets++;
  gc_sweep();
  return 0;
}

uint64_t arena_depth() { return arena_calls_running; }

// The innermost call abandoned held the open arena, if one was open; the
// ones around it were closed when it opened.
void arena_abandon_to(uint64_t depth) {
  if (arena_calls_running <= depth) return;
  arena_active = false;
  for (; arena_calls_running > depth; arena_calls_running--) {
    arena_escapes++;
    arena_update_ema(1);
  }
}

Value (*arena_apply_hook)(Value proc, Value args);

Value bi_with_arena(Value args) {
  Value thunk = arg_procedure(args, "with-arena");
  arena_heap_ptr_snap = heap_ptr;
  arena_active = true;
  arena_calls++;
  arena_calls_running++;
  Value result = arena_apply_hook(thunk, VAL_NIL);
  arena_calls_running--;
  if (!arena_active) {
    // Closed while the thunk ran: by a collection or a nested arena.
    arena_escapes++;
    arena_update_ema(1);
    return result;
  }
  if (arena_adaptive_mode != 0 && arena_escape_rate > ARENA_SKIP_THRESHOLD) {
    if (arena_probe_countdown == 0) {
      arena_probe_countdown = ARENA_PROBE_EVERY;
    } else {
      arena_probe_countdown--;
      arena_verifies_skipped++;
      arena_escapes++;
      arena_active = false;
      arena_update_ema(1);
      return result;
    }
  }
  // The thunk's frames lay below this one, where the test's frames are
  // about to go.
  stack_clear_below();
  arena_update_ema(arena_verify_and_commit(result));
  // The test's frames held the region's bounds; frames made later over them
  // must not carry those into the test of a later arena.
  stack_clear_below();
  return result;
}

Value bi_arena_stats(Value) {
  const uint64_t counts[] = {arena_calls,           arena_resets,
                             arena_escapes,         arena_verifies_skipped,
                             arena_bytes_reclaimed, arena_escape_rate};
  Value list = VAL_NIL;
  for (int i = 5; i >= 0; i--) list = make_pair(make_int(static_cast<int64_t>(counts[i])), list);
  return list;
}

Value bi_arena_set_mode(Value args) {
  arena_adaptive_mode = arg_int(args, "arena-set-mode");
  arena_escape_rate = 0;
  arena_probe_countdown = 0;
  return VAL_VOID;
}
#endif
