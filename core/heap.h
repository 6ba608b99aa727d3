#pragma once
// The object heap: the one source of memory for heap objects. Collector
// builds keep a table of chunks with a free list (heap_chunks.cpp); the lite
// build bumps through one large region at a time (heap_region.cpp).

#include <cstddef>
#include <cstdint>

#include "core/value.h"

extern uint8_t* heap_ptr;    // allocation cursor in the current chunk or region
extern uint8_t* heap_limit;  // end (exclusive) of the current chunk or region
extern uint8_t* heap_base;   // base of the first chunk or region, set once

extern uint8_t* heap_region_base;  // base of the current region (lite build only)

// Maps the first chunk or region; ends the process when that fails.
void heap_init();
// Returns an 8-aligned, untagged payload of at least `size` bytes. In
// collector builds it may run a collection first; its kind byte must be set
// by the caller at once (set_kind).
void* heap_alloc(uint64_t size);
// Lite build: the heap becomes the one region [base, base + length), which
// the caller has mapped (or which is one of the heap's own); every other
// region is unmapped. For a resumed image, once nothing runs on the old ones.
void heap_replace_regions(uint8_t* base, uint64_t length);
// Writes "Error: out of memory\n" and exits with status 1.
[[noreturn]] void die_oom();

// Header word of a payload (collector builds): size << 16 | kind << 8 | mark.
inline uint64_t& header_of(const void* payload) {
  return const_cast<uint64_t*>(static_cast<const uint64_t*>(payload))[-1];
}
constexpr uint64_t header_size(uint64_t h) { return h >> 16; }
constexpr uint64_t header_kind(uint64_t h) { return (h >> 8) & 0xff; }
constexpr uint64_t make_header(uint64_t size, uint64_t kind) { return size << 16 | kind << 8; }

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
