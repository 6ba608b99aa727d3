#pragma once
// The chunk table and free list of collector builds, shared by the allocator
// and the collector, arenas and snapshots.

#include <cstdint>

#include "core/heap.h"

inline constexpr int GC_MAX_CHUNKS = 32;

extern uint8_t* gc_chunk_base[GC_MAX_CHUNKS];  // base of each chunk, in mapping order
extern uint8_t* gc_chunk_end[GC_MAX_CHUNKS];   // used end of earlier chunks; full end of the last
extern int gc_chunk_count;                     // chunks in the table, 1 to 32
extern uint64_t* gc_free_list;                 // header address of the first free block, or null
extern uint64_t gc_free_max;  // no block on the free list is larger; exact after a sweep
extern bool arena_active;     // set while an arena is open: bypass the free list

// Takes a block of at least `size` (already rounded) bytes from the free
// list, splitting it when the remainder is 24 bytes or more; null if none fits.
void* gc_freelist_alloc(uint64_t size);
// Forgets what the allocator remembers about the order of the free list;
// called by code that rebuilds the list or unlinks blocks from it.
void gc_free_list_changed();
