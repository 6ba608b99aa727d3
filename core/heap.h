#pragma once
// The object heap: the one source of memory for heap objects. Collector
// builds keep a table of chunks with segregated free lists (heap_chunks.cpp);
// the lite build bumps through one large region at a time (heap_region.cpp).
// The common small request is served inline here; everything else, and every
// request of a stress build, goes through heap_alloc_slow.

#include <cstddef>
#include <cstdint>

#include "build/config.h"
#include "core/value.h"

// Test builds only (GC_STRESS=N): a full collection at every Nth allocation
// (less often on large heaps), invisible to gc-stats, skipped while an arena
// is open; every allocation takes the checked path. Zero in the delivered
// programs.
#ifdef GC_STRESS
inline constexpr uint64_t GC_STRESS_EVERY = GC_STRESS;
#else
inline constexpr uint64_t GC_STRESS_EVERY = 0;
#endif

// Requests up to this many bytes take the inline path.
inline constexpr uint64_t HEAP_FAST_MAX = 1024;

// Free-block size classes (collector builds): one class per payload size up
// to GC_EXACT_MAX, then eight classes for each power of two above it. A block
// lies in the class of its payload size; every block of a class at least as
// large as a request can serve it.
inline constexpr uint64_t GC_EXACT_MAX = 1024;
inline constexpr int GC_EXACT_CLASSES = 128;
inline constexpr int GC_FREE_CLASSES = GC_EXACT_CLASSES + (48 - 10) * 8;
inline constexpr int GC_FREE_BIT_WORDS = (GC_FREE_CLASSES + 63) / 64;

extern uint8_t* heap_ptr;    // allocation cursor in the current chunk or region
extern uint8_t* heap_limit;  // end (exclusive) of the current chunk or region
extern uint8_t* heap_base;   // base of the first chunk or region, set once
// Lite build only: the end of the part of the current region whose pages are
// already in memory (heap_region.cpp fills them a step ahead of the cursor);
// heap_ptr <= heap_filled_end <= heap_limit. The inline path bumps only
// below it.
extern uint8_t* heap_filled_end;

// Collector builds only.
extern uint64_t* gc_free_heads[GC_FREE_CLASSES];  // header of each class's first free block
extern uint64_t gc_free_bits[GC_FREE_BIT_WORDS];  // bit c set when class c is not empty
extern uint64_t* gc_free_run;  // free block that small requests are carved from, or null
// The block-start bitmap of the run's chunk (core/chunks.h), biased so that
// the bitmap word of address a lies at gc_run_map_bias + (a >> 9) * 8 (a
// chunk's base is page-aligned).
extern uintptr_t gc_run_map_bias;
// Payload bytes of the objects (blocks handed out, not free ones) in the
// chunks' used parts: each sweep leaves what it found live, each allocation
// adds what it hands out, and a cursor moved back takes off what it gives up.
extern uint64_t gc_object_bytes;
extern bool arena_active;      // set while an arena is open: bypass the free lists

// Maps the first chunk or region; ends the process when that fails.
void heap_init();
// The allocation path that maps, collects, splits and checks; heap_alloc
// falls back to it. `size` is the caller's request, not yet rounded.
void* heap_alloc_slow(uint64_t size);
// heap_alloc_slow for a small request, rounded to `s` bytes, that neither
// its exact class nor the run could serve: the largest free block, split,
// when there is one.
void* heap_alloc_past_run(uint64_t s);
// Lite build: the regions of the heap, the lasting ones first, then the
// others in the order mapped, the current one last; `used` is the part that
// holds objects (up to heap_ptr in the current one).
struct HeapRegionSpan {
  uint8_t* base;
  uint64_t length;
  uint64_t used;
};
uint64_t heap_region_total();
HeapRegionSpan heap_region_at(uint64_t i);
// Lite build: heap_alloc in a region of its own, which the heap then goes
// on in, but null where it would end the process for want of memory.
void* heap_alloc_in_fresh_region_or_null(uint64_t size);
// Memory for an object the process keeps for good (a symbol, a chain node
// of the symbol table), with its kind: an ordinary object with the
// collector; in the lite build, memory that no resume leaves behind.
void* heap_alloc_lasting(uint64_t size, uint64_t kind);
// Lite build: the regions before the current one, which a resume that
// moved the heap to a region of its own leaves behind
// (heap_leave_older_regions). Once nothing reaches them they are given
// back (heap_give_back_left); otherwise they are kept (heap_keep_left).
void heap_leave_older_regions();
uint64_t heap_left_total();
HeapRegionSpan heap_left_at(uint64_t i);
void heap_give_back_left();
void heap_keep_left();
// Lite build: where the heap stands, and a return to it that gives back
// every region mapped since (for work that allocates and then gives up).
struct HeapMark {
  uint64_t regions;
  uint8_t* region_base;
  uint8_t* ptr;
  uint8_t* limit;
  uint8_t* filled_end;
};
HeapMark heap_mark_now();
void heap_return_to(const HeapMark& mark);
// Writes "Error: out of memory\n" and exits with status 1.
[[noreturn]] void die_oom();

// The heap's shape, as heap snapshots and images ask for it; both heap
// designs answer.
// The base of the current chunk or region: the cursor moves back only within it.
uint8_t* heap_current_base();
// Whether the cursor may move back to `mark`, which lies in the current chunk
// or region below heap_ptr. Collector builds need a block to start there, so
// that the blocks keep tiling the chunk, and make one start when `mark` lies
// inside a free block; the lite build always may.
bool heap_cursor_may_return(uint8_t* mark);
// Moves the cursor back to `mark` (allowed by heap_cursor_may_return): the
// memory above it in the current chunk or region is given up, free blocks
// there included.
void heap_cursor_return(uint8_t* mark);
// The stretch of addresses [lo, hi) that every chunk or region lies in.
void heap_span(const uint8_t*& lo, const uint8_t*& hi);
// The end of the mapping of the chunk or region that `p` lies in, or null
// when it lies in none: how far a walk that starts from a word which only
// may be a reference can read.
const uint8_t* heap_mapping_end(const void* p);

// Header word of a payload (collector builds): size << 16 | kind << 8 | mark.
inline uint64_t& header_of(const void* payload) {
  return const_cast<uint64_t*>(static_cast<const uint64_t*>(payload))[-1];
}
constexpr uint64_t header_size(uint64_t h) { return h >> 16; }
constexpr uint64_t header_kind(uint64_t h) { return (h >> 8) & 0xff; }
constexpr uint64_t make_header(uint64_t size, uint64_t kind) { return size << 16 | kind << 8; }

// The class of a free block's payload size (at least 8, below 2^48).
constexpr int gc_size_class(uint64_t size) {
  if (size <= GC_EXACT_MAX) return static_cast<int>(size / 8) - 1;
  int k = 63 - __builtin_clzll(size);
  return GC_EXACT_CLASSES + (k - 10) * 8 + static_cast<int>((size >> (k - 3)) & 7);
}

// Returns an 8-aligned, untagged payload of at least `size` bytes. In
// collector builds it may run a collection first; its kind byte must be set
// by the caller at once (set_kind). The inline part pops a block of exactly
// the rounded size from its class, or carves one from the front of the run
// (taking the whole run when less than 24 bytes would be left; the run is
// always of kind HT_FREE); the lite build bumps its cursor within the filled
// part of its region. A block carved from the run has its start noted in
// the chunk's map (core/chunks.h), and what it hands out is counted.
inline void* heap_alloc(uint64_t size) {
  if (size <= HEAP_FAST_MAX && GC_STRESS_EVERY == 0) {
    if constexpr (BUILD_GC) {
      uint64_t s = size == 0 ? 8 : (size + 7) & ~uint64_t{7};
      if (!arena_active) {
        int c = static_cast<int>(s / 8) - 1;
        if (uint64_t* h = gc_free_heads[c]) {
          uint64_t* next = reinterpret_cast<uint64_t*>(h[1]);
          gc_free_heads[c] = next;
          if (!next) gc_free_bits[c >> 6] &= ~(uint64_t{1} << (c & 63));
          gc_object_bytes += s;
          return h + 1;
        }
        if (uint64_t* h = gc_free_run) {
          uint64_t have = header_size(*h);
          if (have >= s + 24) {
            uint64_t* rest = h + 1 + s / 8;
            *rest = make_header(have - s - 8, HT_FREE);
            *h = make_header(s, HT_FREE);
            uintptr_t a = reinterpret_cast<uintptr_t>(rest);
            *reinterpret_cast<uint64_t*>(gc_run_map_bias + (a >> 9) * 8) |= uint64_t{1}
                                                                         << (a >> 3 & 63);
            gc_free_run = rest;
            gc_object_bytes += s;
            return h + 1;
          }
          if (have >= s) {
            gc_free_run = nullptr;
            gc_object_bytes += have;
            return h + 1;
          }
        }
        return heap_alloc_past_run(s);
      }
    } else {
      uint64_t s = (size + 7) & ~uint64_t{7};
      if (s < static_cast<uint64_t>(heap_filled_end - heap_ptr)) {
        void* p = heap_ptr;
        heap_ptr += s;
        return p;
      }
    }
  }
  return heap_alloc_slow(size);
}

// Stores the object kind into the header; does nothing where there is none.
inline void set_kind(void* payload, uint64_t kind) {
  if constexpr (BUILD_GC) {
    uint64_t& h = header_of(payload);
    h = (h & ~uint64_t{0xff00}) | kind << 8;
  }
}

// Allocates a payload and stores its kind in one step.
inline uint64_t* alloc_object(uint64_t size, uint64_t kind) {
  void* p = heap_alloc(size);
  set_kind(p, kind);
  return static_cast<uint64_t*>(p);
}
