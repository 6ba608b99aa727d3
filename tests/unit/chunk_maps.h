#pragma once
// For the collecting builds' unit tests: the maps the heap keeps for each
// chunk (core/chunks.h) held against a walk of its blocks.

#include <cstdint>

#include "core/chunks.h"
#include "core/heap.h"

// True when each chunk's map of block starts has a bit at exactly the
// headers that a walk of its blocks finds, from its base to its used end,
// and none above that end; with `marks_clear`, also when its map of marks
// is clear.
inline bool chunk_maps_match_blocks(bool marks_clear) {
  for (int i = 0; i < gc_chunk_count; i++) {
    const uint8_t* base = gc_chunk_base[i];
    const uint8_t* used = i + 1 == gc_chunk_count ? heap_ptr : gc_chunk_end[i];
    const uint8_t* reach = i + 1 == gc_chunk_count ? heap_limit : gc_chunk_end[i];
    const uint8_t* next = base;
    for (const uint8_t* p = base; p < reach; p += 8) {
      uint64_t k = static_cast<uint64_t>(p - base) / 8;
      bool starts = p == next && p < used;
      if ((gc_chunk_starts[i][k / 64] >> (k % 64) & 1) != starts) return false;
      if (marks_clear && (gc_chunk_marks[i][k / 64] >> (k % 64) & 1)) return false;
      if (starts) next += 8 + header_size(*reinterpret_cast<const uint64_t*>(p));
    }
  }
  return true;
}
