// Unit test of the lite build's allocator: the part of the current region
// filled ahead of the cursor. Every object lies below heap_filled_end, which
// stays within a step of the cursor and never passes the region's end (under
// a limit the last region is shorter and ends inside a step); no page above
// it is resident; a return to a mark restores it; and a request that would
// end exactly at the region's end takes a fresh region.
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "core/heap.h"
#include "core/heap_limit.h"
#include "tests/unit/check.h"

static constexpr uint64_t MIB = uint64_t{1} << 20;
static constexpr uint64_t PAGE = 4096;
static constexpr uint64_t LARGEST_STEP = 2 * MIB;

// The regions under the limit below: a first one of 8 MiB (the halving of a
// full region until one fits), then one of the 3 MiB and 4 KiB left.
static constexpr uint64_t LIMIT = 11 * MIB + PAGE;

static bool filled_holds() {
  return heap_ptr <= heap_filled_end && heap_filled_end <= heap_limit &&
         static_cast<uint64_t>(heap_filled_end - heap_ptr) <= LARGEST_STEP;
}

// Whether no page of [from, to) is resident.
static bool none_resident(const uint8_t* from, const uint8_t* to) {
  uint64_t start = reinterpret_cast<uint64_t>(from) & ~(PAGE - 1);
  uint64_t length = reinterpret_cast<uint64_t>(to) - start;
  std::vector<unsigned char> pages((length + PAGE - 1) / PAGE);
  CHECK(mincore(reinterpret_cast<void*>(start), length, pages.data()) == 0);
  for (unsigned char p : pages)
    if (p & 1) return false;
  return true;
}

// Takes and writes `size`-byte objects until `bytes` are taken or the region
// has no room for one more; false at the first object that does not lie
// below heap_filled_end.
static bool take_small(uint64_t size, uint64_t bytes) {
  for (uint64_t taken = 0; taken < bytes; taken += size) {
    if (static_cast<uint64_t>(heap_limit - heap_ptr) <= size) break;
    uint8_t* p = static_cast<uint8_t*>(heap_alloc(size));
    memset(p, 0x5a, size);
    if (p + size > heap_filled_end || !filled_holds()) return false;
  }
  return true;
}

static void test_fill_ahead() {
  CHECK(heap_current_base() == heap_base && heap_limit - heap_base == static_cast<long>(8 * MIB));
  CHECK(take_small(16, 3 * MIB));
  CHECK(take_small(1024, MIB));
  CHECK(filled_holds());
  CHECK(none_resident(heap_filled_end + PAGE - 1, heap_limit));
}

static void test_return_to_mark() {
  HeapMark mark = heap_mark_now();
  uint8_t* filled = heap_filled_end;
  void* p = heap_alloc_in_fresh_region_or_null(MIB);
  CHECK(p && heap_current_base() == p && heap_filled_end >= heap_ptr);
  heap_return_to(mark);
  CHECK(heap_ptr == mark.ptr && heap_limit == mark.limit && heap_filled_end == filled);
  CHECK(take_small(16, MIB));
}

static void test_exact_end() {
  uint8_t* region = heap_current_base();
  heap_alloc(static_cast<uint64_t>(heap_limit - heap_ptr) - 512);
  CHECK(filled_holds() && heap_current_base() == region);
  uint8_t* end = heap_limit;
  void* p = heap_alloc(512);
  CHECK(heap_current_base() != region && p == heap_current_base() && p != end - 512);
  CHECK(filled_holds());
}

static void test_last_region_ends_inside_step() {
  CHECK(heap_limit - heap_current_base() == static_cast<long>(3 * MIB + PAGE));
  CHECK(take_small(16, 4 * MIB));
  CHECK(heap_filled_end == heap_limit);
  CHECK(heap_alloc_in_fresh_region_or_null(16) == nullptr);
}

int main() {
  heap_max_bytes = LIMIT;
  heap_init();
  test_fill_ahead();
  test_return_to_mark();
  test_exact_end();
  test_last_region_ends_inside_step();
  return check_report("heap_region");
}
