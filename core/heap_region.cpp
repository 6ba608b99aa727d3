// The lite build's heap: one bump region at a time, no headers; memory is
// given back only by heap-restore and once nothing reaches the regions that
// a resumed image left behind.
#ifndef GC_NAIVE
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "build/config.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/heap_limit.h"

uint8_t* heap_ptr;
uint8_t* heap_limit;
uint8_t* heap_base;
static uint8_t* heap_region_base;  // base of the current region

// Where the first region goes when the address is free, so that the heaps
// of runs of the program lie at the same place, and so do their images.
static constexpr uint64_t HEAP_PREFERRED_BASE = 0x200000000000;

[[noreturn]] void die_oom() { die_unhandled(err_oom); }

// The bytes the current region holds objects in, up to the cursor.
static uint64_t heap_used_in_current() {
  return heap_region_base ? static_cast<uint64_t>(heap_ptr - heap_region_base) : 0;
}

// Every region mapped, in the order mapped (the current one last), with the
// bytes used in each region the heap has moved on from, so that an image can
// save them.
static HeapRegionSpan* heap_regions;
static uint64_t heap_region_count, heap_region_capacity;

static void record_region(uint8_t* base, uint64_t length) {
  if (heap_region_count == heap_region_capacity) {
    heap_region_capacity = heap_region_capacity ? heap_region_capacity * 2 : 16;
    void* grown = realloc(heap_regions, heap_region_capacity * sizeof(HeapRegionSpan));
    if (!grown) die_oom();
    heap_regions = static_cast<HeapRegionSpan*>(grown);
  }
  heap_regions[heap_region_count++] = {base, length, 0};
}

static uint64_t heap_mapped_bytes;  // sum of the regions' lengths

// True when the limit, not the machine, leaves no room for a mapping of
// `length` more bytes.
static bool limit_refuses(uint64_t length) {
  return heap_max_bytes != 0 &&
         (heap_mapped_bytes > heap_max_bytes || length > heap_max_bytes - heap_mapped_bytes);
}

// Why the last mapping asked for was not made: the limit refused it.
static bool refused_by_limit;

// A new region, or null when the limit, the machine or the kernel refuses
// it: a region is mapped only when the machine can give it, since the kernel
// would grant more and then kill the process as it fills it.
static uint8_t* try_map_region(uint64_t length, uint64_t hint = 0) {
  refused_by_limit = limit_refuses(length);
  if (refused_by_limit) return nullptr;
  if (!heap_machine_can_give(length)) return nullptr;
  void* p = mmap(reinterpret_cast<void*>(hint), length, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Memory here is only ever taken, in order: pages of 2 MiB fault a
  // 512th as often, and the machine may ignore the advice.
  madvise(p, length, MADV_HUGEPAGE);
  // The region being left keeps what it holds up to the cursor.
  if (heap_region_count) heap_regions[heap_region_count - 1].used = heap_used_in_current();
  record_region(static_cast<uint8_t*>(p), length);
  heap_mapped_bytes += length;
  return static_cast<uint8_t*>(p);
}

// The lasting regions: symbols and their chain nodes, which the process
// keeps for good, bumped through regions of their own that no resume
// leaves behind.
static constexpr uint64_t HEAP_LASTING_REGION = uint64_t{1} << 20;
static HeapRegionSpan* lasting_regions;  // `used` kept up to date
static uint64_t lasting_count, lasting_capacity;

void* heap_alloc_lasting(uint64_t size, uint64_t) {
  size = (size + 7) & ~uint64_t{7};
  HeapRegionSpan* r = lasting_count ? &lasting_regions[lasting_count - 1] : nullptr;
  if (!r || size > r->length - r->used) {
    uint64_t length = size > HEAP_LASTING_REGION ? (size + 4095) & ~uint64_t{4095} : HEAP_LASTING_REGION;
    if (limit_refuses(length)) die_oom_limit();
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) die_oom();
    if (lasting_count == lasting_capacity) {
      lasting_capacity = lasting_capacity ? lasting_capacity * 2 : 16;
      void* grown = realloc(lasting_regions, lasting_capacity * sizeof(HeapRegionSpan));
      if (!grown) die_oom();
      lasting_regions = static_cast<HeapRegionSpan*>(grown);
    }
    lasting_regions[lasting_count++] = {static_cast<uint8_t*>(p), length, 0};
    heap_mapped_bytes += length;
    r = &lasting_regions[lasting_count - 1];
  }
  void* at = r->base + r->used;
  r->used += size;
  return at;
}

uint64_t heap_region_total() { return lasting_count + heap_region_count; }

HeapRegionSpan heap_region_at(uint64_t i) {
  if (i < lasting_count) return lasting_regions[i];
  i -= lasting_count;
  HeapRegionSpan r = heap_regions[i];
  if (i + 1 == heap_region_count) r.used = heap_used_in_current();
  return r;
}

// The regions a resume left behind: those before the region it moved the
// heap to.
static uint64_t heap_left_count;

void heap_leave_older_regions() { heap_left_count = heap_region_count - 1; }
uint64_t heap_left_total() { return heap_left_count; }
HeapRegionSpan heap_left_at(uint64_t i) { return heap_regions[i]; }
void heap_keep_left() { heap_left_count = 0; }

void heap_give_back_left() {
  for (uint64_t i = 0; i < heap_left_count; i++) {
    munmap(heap_regions[i].base, heap_regions[i].length);
    heap_mapped_bytes -= heap_regions[i].length;
  }
  heap_region_count -= heap_left_count;
  memmove(heap_regions, heap_regions + heap_left_count, heap_region_count * sizeof(HeapRegionSpan));
  heap_left_count = 0;
  heap_base = heap_regions[0].base;
}

// The first region is smaller when a full one cannot be had (under a
// limit on the address space, or on a machine short of memory).
static constexpr uint64_t HEAP_FIRST_REGION_MIN = uint64_t{1} << 20;

void heap_init() {
  heap_mapped_bytes = 0;
  if (heap_max_bytes == 0) heap_max_bytes = heap_default_limit_lite();
  uint64_t length = HEAP_SIZE;
  uint8_t* base = try_map_region(length, HEAP_PREFERRED_BASE);
  while (!base && length / 2 >= HEAP_FIRST_REGION_MIN) {
    length /= 2;
    base = try_map_region(length, HEAP_PREFERRED_BASE);
  }
  if (!base) die_oom();
  heap_base = heap_region_base = heap_ptr = base;
  heap_limit = heap_base + length;
}

// A request that reaches the end of the region moves to a fresh one; the rest
// of the old region is abandoned. A request larger than a region gets a
// region of its own size, rounded up to whole regions. Under a limit the last
// region may be shorter, as long as the request fits in it. Null when no
// region can be had.
static void* heap_alloc_or_null(uint64_t size) {
  if (size > UINT64_MAX / 2) return nullptr;
  size = (size + 7) & ~uint64_t{7};
  if (size < static_cast<uint64_t>(heap_limit - heap_ptr)) {
    void* p = heap_ptr;
    heap_ptr += size;
    return p;
  }
  uint64_t length = HEAP_SIZE;
  if (size >= HEAP_SIZE) length = (size / HEAP_SIZE + 1) * HEAP_SIZE;
  if (heap_max_bytes != 0 && heap_mapped_bytes < heap_max_bytes) {
    uint64_t room = (heap_max_bytes - heap_mapped_bytes) & ~uint64_t{4095};
    if (length > room && size < room) length = room;
  }
  uint8_t* base = try_map_region(length);
  if (!base) return nullptr;
  heap_region_base = base;
  heap_ptr = base + size;
  heap_limit = base + length;
  return base;
}

void* heap_alloc_in_fresh_region_or_null(uint64_t size) {
  uint8_t* ptr = heap_ptr;
  heap_ptr = heap_limit;  // as if the current region were full
  void* p = heap_alloc_or_null(size);
  if (!p) heap_ptr = ptr;
  return p;
}

void* heap_alloc_slow(uint64_t size) {
  refused_by_limit = false;
  void* p = heap_alloc_or_null(size);
  if (!p) {
    if (refused_by_limit) die_oom_limit();
    die_oom();
  }
  return p;
}

HeapMark heap_mark_now() { return {heap_region_count, heap_region_base, heap_ptr, heap_limit}; }

void heap_return_to(const HeapMark& mark) {
  while (heap_region_count > mark.regions) {
    HeapRegionSpan& r = heap_regions[--heap_region_count];
    munmap(r.base, r.length);
    heap_mapped_bytes -= r.length;
  }
  heap_region_base = mark.region_base;
  heap_ptr = mark.ptr;
  heap_limit = mark.limit;
}

// The heap's shape: no headers, so the cursor may move back anywhere in the
// current region.
uint8_t* heap_current_base() { return heap_region_base; }

bool heap_cursor_may_return(uint8_t*) { return true; }

void heap_cursor_return(uint8_t* mark) { heap_ptr = mark; }

const uint8_t* heap_mapping_end(const void* p) {
  for (uint64_t i = 0, n = heap_region_total(); i < n; i++) {
    HeapRegionSpan r = heap_region_at(i);
    if (p >= r.base && p < r.base + r.length) return r.base + r.length;
  }
  return nullptr;
}

void heap_span(const uint8_t*& lo, const uint8_t*& hi) {
  lo = heap_regions[0].base;
  hi = lo + heap_regions[0].length;
  for (uint64_t i = 0, n = heap_region_total(); i < n; i++) {
    HeapRegionSpan r = heap_region_at(i);
    if (r.base < lo) lo = r.base;
    if (r.base + r.length > hi) hi = r.base + r.length;
  }
}
#endif
