// The lite build's heap: one bump region at a time, no headers; memory is
// given back only by heap-restore and once nothing reaches the regions that
// a resumed image left behind.
#ifndef GC_NAIVE
#include <sys/mman.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "build/config.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/heap_limit.h"

uint8_t* heap_ptr;
uint8_t* heap_limit;
uint8_t* heap_base;
uint8_t* heap_filled_end;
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

// Filling ahead. A page of a fresh region costs a fault when it is first
// touched; the heap takes its pages in order, so it asks the kernel for them
// a step at a time ahead of the cursor (MADV_POPULATE_WRITE), which costs
// less than a fault per page, and the inline path of heap_alloc bumps only
// below heap_filled_end. Only a step beyond what objects hold is ever made
// resident. Where the kernel lacks the request, the whole region counts as
// filled and its pages fault in as they are touched.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

static constexpr uint64_t HEAP_FILL_STEP = uint64_t{256} << 10;
// Pages of 2 MiB cost one fault where small pages cost 512, when the kernel
// has one free; when it must first gather one (by compacting memory, or, in
// a virtual machine, from the host) a single one can take milliseconds. So
// they are asked for only once the program has taken HEAP_HUGE_AFTER bytes,
// and no more once one took longer than HEAP_HUGE_STEP_MAX_NS.
static constexpr uint64_t HEAP_HUGE_STEP = uint64_t{2} << 20;
static constexpr uint64_t HEAP_HUGE_AFTER = uint64_t{2} << 20;
static constexpr int64_t HEAP_HUGE_STEP_MAX_NS = 1'000'000;

static bool fill_unsupported;  // the kernel refused MADV_POPULATE_WRITE
static bool huge_refused;      // a huge page was slow: small pages from now on
static uint64_t filled_total;  // bytes filled ahead in all regions

static uint8_t* align_down(uint8_t* p, uint64_t step) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uint64_t>(p) & ~(step - 1));
}

static int64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Where filling starts in a region that begins at `base`: nowhere yet, or
// everywhere when the kernel cannot be asked.
static uint8_t* fill_start(uint8_t* base, uint8_t* end) { return fill_unsupported ? end : base; }

// Fills the current region ahead from heap_filled_end past `need`, which
// lies in it, by whole steps, and moves heap_filled_end there (at most to
// heap_limit).
static void fill_ahead(uint8_t* need) {
  uint8_t* from = heap_filled_end;
  bool huge = !huge_refused && filled_total >= HEAP_HUGE_AFTER &&
              align_down(from, HEAP_HUGE_STEP) == from &&
              static_cast<uint64_t>(heap_limit - from) >= HEAP_HUGE_STEP;
  uint8_t* to = align_down(need, huge ? HEAP_HUGE_STEP : HEAP_FILL_STEP) +
                (huge ? HEAP_HUGE_STEP : HEAP_FILL_STEP);
  if (to > heap_limit) {
    to = heap_limit;
    huge = false;  // only whole huge pages are asked for
  }
  uint64_t length = static_cast<uint64_t>(to - from);
  if (huge) madvise(from, length, MADV_HUGEPAGE);
  int64_t start = huge ? monotonic_ns() : 0;
  if (madvise(from, length, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
    fill_unsupported = true;
    to = heap_limit;
  } else if (huge && monotonic_ns() - start >
                         HEAP_HUGE_STEP_MAX_NS * static_cast<int64_t>(length / HEAP_HUGE_STEP)) {
    huge_refused = true;
  }
  filled_total += length;
  heap_filled_end = to;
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
  heap_filled_end = fill_start(base, heap_limit);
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
    if (size >= static_cast<uint64_t>(heap_filled_end - heap_ptr)) fill_ahead(heap_ptr + size);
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
  heap_limit = base + length;
  heap_filled_end = fill_start(base, heap_limit);
  if (!fill_unsupported) fill_ahead(base + size);
  heap_ptr = base + size;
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

HeapMark heap_mark_now() {
  return {heap_region_count, heap_region_base, heap_ptr, heap_limit, heap_filled_end};
}

void heap_return_to(const HeapMark& mark) {
  while (heap_region_count > mark.regions) {
    HeapRegionSpan& r = heap_regions[--heap_region_count];
    munmap(r.base, r.length);
    heap_mapped_bytes -= r.length;
  }
  heap_region_base = mark.region_base;
  heap_ptr = mark.ptr;
  heap_limit = mark.limit;
  heap_filled_end = mark.filled_end;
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
