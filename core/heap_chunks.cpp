// The collector build's heap: a table of chunks, first-fit free list, growth
// after a collection.
#ifdef GC_NAIVE
#include <sys/mman.h>

#include "core/chunks.h"
#include "core/fatal.h"
#include "gc/collect.h"

uint8_t* heap_ptr;
uint8_t* heap_limit;
uint8_t* heap_base;
uint8_t* gc_chunk_base[GC_MAX_CHUNKS];
uint8_t* gc_chunk_end[GC_MAX_CHUNKS];
int gc_chunk_count;
uint64_t* gc_free_list;
uint64_t gc_free_max;
bool arena_active;

static constexpr uint64_t SPLIT_THRESHOLD = 24;
static constexpr uint64_t TAIL_THRESHOLD = 16;

[[noreturn]] void die_oom() { die_text(err_oom); }

static uint8_t* map_chunk(uint64_t length) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) die_oom();
  return static_cast<uint8_t*>(p);
}

void heap_init() {
  heap_base = heap_ptr = map_chunk(HEAP_SIZE);
  heap_limit = heap_base + HEAP_SIZE;
  gc_chunk_base[0] = heap_base;
  gc_chunk_end[0] = heap_limit;
  gc_chunk_count = 1;
  gc_free_list = nullptr;
  gc_free_max = UINT64_MAX;
  arena_active = false;
}

void* gc_freelist_alloc(uint64_t size) {
  if (size > gc_free_max) return nullptr;
  uint64_t* prev = nullptr;
  for (uint64_t* h = gc_free_list; h; prev = h, h = reinterpret_cast<uint64_t*>(h[1])) {
    uint64_t have = header_size(*h);
    if (have < size) continue;
    uint64_t* link = reinterpret_cast<uint64_t*>(h[1]);
    if (prev)
      prev[1] = reinterpret_cast<uint64_t>(link);
    else
      gc_free_list = link;
    uint64_t remainder = have - size;
    if (remainder >= SPLIT_THRESHOLD) {
      uint64_t* rest = h + 1 + size / 8;
      *rest = make_header(remainder - 8, HT_FREE);
      rest[1] = reinterpret_cast<uint64_t>(gc_free_list);
      gc_free_list = rest;
      *h = (size << 16) | (*h & 0xff00);
    }
    return h + 1;
  }
  gc_free_max = size - 8;
  return nullptr;
}

static void* bump(uint64_t size) {
  uint64_t* h = reinterpret_cast<uint64_t*>(heap_ptr);
  *h = make_header(size, HT_FREE);
  heap_ptr += 8 + size;
  return h + 1;
}

static bool bump_fits(uint64_t size) {
  return size <= static_cast<uint64_t>(heap_limit - heap_ptr) - 8 && heap_limit - heap_ptr >= 8;
}

// The current chunk cannot serve the request even after a collection: leave
// its tail on the free list and map the next chunk.
static void grow_heap(uint64_t size) {
  uint64_t tail = static_cast<uint64_t>(heap_limit - heap_ptr);
  if (tail >= TAIL_THRESHOLD) {
    uint64_t* h = reinterpret_cast<uint64_t*>(heap_ptr);
    *h = make_header(tail - 8, HT_PADDING);
    h[1] = reinterpret_cast<uint64_t>(gc_free_list);
    gc_free_list = h;
    if (tail - 8 > gc_free_max) gc_free_max = tail - 8;
    heap_ptr = heap_limit;
  }
  gc_chunk_end[gc_chunk_count - 1] = heap_ptr;
  if (size > UINT64_MAX / 2 - HEAP_SIZE) die_oom();
  uint64_t length = HEAP_SIZE;
  if (8 + size > HEAP_SIZE) length = (8 + size + HEAP_SIZE - 1) / HEAP_SIZE * HEAP_SIZE;
  if (gc_chunk_count == GC_MAX_CHUNKS) die_oom();
  uint8_t* base = map_chunk(length);
  heap_ptr = base;
  heap_limit = base + length;
  gc_chunk_base[gc_chunk_count] = base;
  gc_chunk_end[gc_chunk_count] = heap_limit;
  gc_chunk_count++;
}

// True when the last collection left more than a third of the mapped heap
// live (payload bytes; headers and fragmentation take much of the rest).
// Reusing what little it freed would run the next collection almost at once,
// each one marking the same live data again, so the heap grows instead while
// the chunk table has room; the freed blocks stay on the free list.
static bool heap_crowded() {
  uint64_t mapped = 0;
  for (int i = 0; i < gc_chunk_count; i++)
    mapped += static_cast<uint64_t>(gc_chunk_end[i] - gc_chunk_base[i]);
  return gc_live_bytes > mapped / 3;
}

void* heap_alloc(uint64_t size) {
  if constexpr (GC_STRESS_EVERY > 0) gc_stress_tick();
  if (size > UINT64_MAX / 2) die_oom();
  size = size == 0 ? 8 : (size + 7) & ~uint64_t{7};
  if (!arena_active) {
    if (void* p = gc_freelist_alloc(size)) return p;
  }
  if (bump_fits(size)) return bump(size);
  gc_collect();
  if (heap_crowded() && gc_chunk_count < GC_MAX_CHUNKS) {
    grow_heap(size);
    return bump(size);
  }
  if (void* p = gc_freelist_alloc(size)) return p;
  grow_heap(size);
  return bump(size);
}
#endif
