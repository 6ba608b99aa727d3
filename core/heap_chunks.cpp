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
  gc_free_list_changed();
  gc_free_max = UINT64_MAX;
  arena_active = false;
}

// First fit over one unsorted list is slow when many blocks too small for a
// request lie in front of the first that fits (a run of freed pairs in front
// of the first block that can take a binding node). The allocator therefore
// remembers one run of the list, from skip_first to skip_last, whose blocks
// are all smaller than skip_size, and a request of at least that size jumps
// over it. The block chosen is always the one a plain walk would choose. The
// run stays exact because blocks are pushed only at the head (in front of
// it) and every unlink of one of its ends moves that end inward; code that
// rebuilds or prunes the list elsewhere calls gc_free_list_changed.
static uint64_t* skip_first;  // first block of the run, null when none is known
static uint64_t* skip_last;   // last block of the run
static uint64_t skip_size;    // every block of the run is smaller than this

void gc_free_list_changed() { skip_first = skip_last = nullptr; }

static inline uint64_t* next_free(uint64_t* h) { return reinterpret_cast<uint64_t*>(h[1]); }

// Unlinks block h (whose predecessor is prev, null for the head), keeping the
// remembered run inside the list.
static void unlink_free(uint64_t* prev, uint64_t* h) {
  if (h == skip_first && h == skip_last)
    gc_free_list_changed();
  else if (h == skip_first)
    skip_first = next_free(h);
  else if (h == skip_last)
    skip_last = prev;
  if (prev)
    prev[1] = h[1];
  else
    gc_free_list = next_free(h);
}

// Stress builds: the block chosen must be the one a plain walk chooses.
[[maybe_unused]] static void check_first_fit(uint64_t size, const uint64_t* chosen) {
  uint64_t* h = gc_free_list;
  while (h && header_size(*h) < size) h = next_free(h);
  if (h != chosen) die_error("heap_alloc", "free-list skip chose another block");
}

void* gc_freelist_alloc(uint64_t size) {
  if (size > gc_free_max) return nullptr;
  bool may_skip = skip_first && size >= skip_size;
  uint64_t* prev = nullptr;
  uint64_t* h = gc_free_list;
  while (h) {
    if (may_skip && h == skip_first) {
      prev = skip_last;
      h = next_free(skip_last);
    } else if (header_size(*h) >= size) {
      break;
    } else {
      prev = h;
      h = next_free(h);
    }
  }
  if constexpr (GC_STRESS_EVERY > 0) check_first_fit(size, h);
  if (!h) {
    gc_free_max = size - 8;
    return nullptr;
  }
  // Every block in front of h is smaller than this request: remember that
  // run unless a run for larger requests is already known.
  if (prev && (!skip_first || size >= skip_size)) {
    skip_first = gc_free_list;
    skip_last = prev;
    skip_size = size;
  }
  unlink_free(prev, h);
  uint64_t remainder = header_size(*h) - size;
  if (remainder >= SPLIT_THRESHOLD) {
    uint64_t* rest = h + 1 + size / 8;
    *rest = make_header(remainder - 8, HT_FREE);
    rest[1] = reinterpret_cast<uint64_t>(gc_free_list);
    gc_free_list = rest;
    *h = (size << 16) | (*h & 0xff00);
  }
  return h + 1;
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
