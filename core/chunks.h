#pragma once
// The chunk table and free lists of collector builds, shared by the allocator
// and the collector; everything else asks the heap for its shape (core/heap.h).
//
// Free blocks are ordinary blocks of the chunks they lie in. Each is on the
// list of its size class (gc_free_heads, linked through payload word 0), or
// it is the run, gc_free_run, which is on no list: small requests are carved
// from the run's front, and its header is rewritten at once for the rest, so
// the blocks of every chunk tile it at all times.
//
// Each chunk also has a map of where its blocks start: one bit for every
// word of the chunk, set where a block's header lies, kept as the blocks are
// made (bumping, carving, splitting, cutting, growth) and rewritten by each
// sweep as it merges the freed stretches. The collector tests against it
// every address it is about to treat as a block. Beside it lies a second
// bitmap of the same size, in which a marking sets the bit of every block it
// marks; the sweep reads it and leaves it clear.

#include <cstdint>

#include "core/heap.h"

inline constexpr int GC_MAX_CHUNKS = 32;         // chunks the heap may map without a limit
inline constexpr int GC_CHUNK_TABLE_CAP = 1024;  // entries of the chunk table

extern uint8_t* gc_chunk_base[GC_CHUNK_TABLE_CAP];  // base of each chunk, in mapping order
extern uint8_t* gc_chunk_end[GC_CHUNK_TABLE_CAP];   // used end of earlier chunks; full end of the last
extern bool gc_chunk_own[GC_CHUNK_TABLE_CAP];       // holds one large object, never the last
extern int gc_chunk_count;                          // chunks in the table
extern uint64_t* gc_chunk_starts[GC_CHUNK_TABLE_CAP];  // block starts of each chunk, a bit a word
extern uint64_t* gc_chunk_marks[GC_CHUNK_TABLE_CAP];   // marked blocks of each chunk, a bit a word

// Words of a chunk's block-start (or mark) bitmap for `bytes` of chunk.
constexpr uint64_t gc_map_words(uint64_t bytes) { return (bytes / 8 + 63) / 64; }
// Sets or clears the bit of the word at `p` in the bitmap of a chunk at `base`.
inline void gc_map_set(uint64_t* bits, const uint8_t* base, const void* p) {
  uint64_t idx = static_cast<uint64_t>(static_cast<const uint8_t*>(p) - base) >> 3;
  bits[idx >> 6] |= uint64_t{1} << (idx & 63);
}
// Clears the bits of the words in [lo, hi) in the bitmap of a chunk at `base`.
void gc_map_clear_range(uint64_t* bits, const uint8_t* base, const uint8_t* lo, const uint8_t* hi);
// The index of the chunk that holds address p (its mapped part), or -1.
int gc_chunk_index(const void* p);
// After a sweep: unmaps every chunk i with dead[i] set (own chunks whose
// object the sweep found unmarked), with its bitmaps, and closes up the table.
void gc_release_own_chunks(const bool* dead);

// Empties every free list and forgets the run; the sweep then pushes blocks.
void gc_free_reset();
// Puts a free block (header valid, payload at least 8 bytes) on its class list.
void gc_free_push(uint64_t* header);
// gc_free_push for the sweep: a block of an exact class goes on its list,
// whose bit in gc_free_bits gc_free_swept sets once the sweep is done.
inline void gc_free_push_swept(uint64_t* h) {
  uint64_t size = header_size(*h);
  if (size > GC_EXACT_MAX) return gc_free_push(h);
  int c = static_cast<int>(size / 8) - 1;
  h[1] = reinterpret_cast<uint64_t>(gc_free_heads[c]);
  gc_free_heads[c] = h;
}
// Sets the bits of the exact classes that gc_free_push_swept filled.
void gc_free_swept();
// Takes every free block whose header lies in [lo, hi) off the lists (and
// forgets the run if it lies there): memory a cursor moved back gives up.
void gc_free_drop_range(const uint8_t* lo, const uint8_t* hi);
// Makes `at` the start of a block when it lies inside a free block, at least
// 16 bytes from either end of it, by cutting that block in two; false when
// it lies in no free block.
bool gc_free_cut_at(const uint8_t* at);
// Words the heap may still grow by: up to the limit, or, without one, by the
// chunks it may still map (the current one counting as room as well).
uint64_t gc_room_words();
// Calls f(header) for every free block: each class list in turn, then the run.
template <class F>
void gc_free_for_each(F f) {
  for (int c = 0; c < GC_FREE_CLASSES; c++)
    for (uint64_t* h = gc_free_heads[c]; h; h = reinterpret_cast<uint64_t*>(h[1])) f(h);
  if (gc_free_run) f(gc_free_run);
}
// Stress builds: ends the process when the lists do not hold exactly the
// blocks in the classes their sizes give, or a non-empty class lacks its bit.
void gc_free_check(bool walk_lists);

// What the allocator needs of the collector (gc/collect.h), which sits above
// it. The collector installs the two hooks at start-up: an allocation that
// finds no room runs heap_collect_hook before the heap grows, and every
// allocation of a stress build that takes the slow path runs
// heap_stress_hook, which collects every so often. The counts are the
// collector's, and size the heap's growth.
extern void (*heap_collect_hook)();
extern void (*heap_stress_hook)();
extern uint64_t gc_collections;      // collections run by gc_collect (gc-stats)
extern uint64_t gc_live_bytes;       // payload bytes the last sweep found marked
extern uint64_t gc_reclaimed_bytes;  // payload bytes of objects every sweep so far has freed
