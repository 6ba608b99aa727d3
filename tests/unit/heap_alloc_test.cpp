// Unit test of the collector build's allocator: rounding, splitting, whole
// blocks, the choice among size classes, chunk tails, large requests, the
// chunk limit and the byte limit, the reading of a limit's SIZE, and the map
// of block starts that every way of making a block keeps. Linked
// with a collection that frees nothing, so every exhaustion grows the heap.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "core/chunks.h"
#include "core/heap_limit.h"
#include "tests/unit/check.h"
#include "tests/unit/chunk_maps.h"

static int collections;  // the fake collection finds nothing live
Value* frame_base;       // no frame stack in use
Value* frame_sp;
static void fake_collect() { collections++, gc_collections++; }

static uint64_t payload_size(void* p) { return header_size(header_of(p)); }
static uint64_t kind_of(void* p) { return header_kind(header_of(p)); }

static void reset_heap() {
  heap_max_bytes = 0;
  heap_init();
  collections = 0;
}

static std::vector<uint64_t*> free_list() {
  std::vector<uint64_t*> v;
  gc_free_for_each([&](uint64_t* h) { v.push_back(h); });
  return v;
}

// A free block of `payload` bytes carved from the current chunk and pushed
// on the free list.
static uint64_t* push_free_block(uint64_t payload, uint64_t kind) {
  void* p = heap_alloc(payload);
  set_kind(p, kind);
  uint64_t* h = static_cast<uint64_t*>(p) - 1;
  gc_free_push(h);
  return h;
}


static void test_rounding() {
  reset_heap();
  CHECK(payload_size(heap_alloc(0)) == 8);
  CHECK(payload_size(heap_alloc(20)) == 24);
  void* p = heap_alloc(8);
  CHECK(kind_of(p) == HT_FREE);
  CHECK(reinterpret_cast<uintptr_t>(p) % 8 == 0);
}

static void test_split_and_whole() {
  reset_heap();
  uint64_t* h = push_free_block(40, HT_PAIR);
  void* p = heap_alloc(16);
  CHECK(p == h + 1);
  CHECK(payload_size(p) == 16);
  CHECK(kind_of(p) == HT_PAIR);
  CHECK(free_list() == std::vector<uint64_t*>{h + 3});
  CHECK(header_size(h[3]) == 16 && header_kind(h[3]) == HT_FREE);
  CHECK(chunk_maps_match_blocks(false));

  reset_heap();
  h = push_free_block(32, HT_STRING);
  p = heap_alloc(16);
  CHECK(p == h + 1);
  CHECK(payload_size(p) == 32);
  CHECK(free_list().empty());
}

static void test_arena_bypasses_free_list() {
  reset_heap();
  push_free_block(64, HT_PAIR);
  uint8_t* before = heap_ptr;
  arena_active = true;
  void* p = heap_alloc(16);
  arena_active = false;
  CHECK(static_cast<uint8_t*>(p) == before + 8);
  CHECK(free_list().size() == 1);
}

// Leaves exactly `tail` bytes at the end of the current chunk.
static void fill_chunk_leaving(uint64_t tail) {
  uint64_t left = static_cast<uint64_t>(heap_limit - heap_ptr);
  heap_alloc(left - tail - 8);
  CHECK(static_cast<uint64_t>(heap_limit - heap_ptr) == tail);
}

static void test_tails() {
  reset_heap();
  fill_chunk_leaving(8);
  uint8_t* mapped_end = heap_limit;
  heap_alloc(16);
  CHECK(gc_chunk_count == 2);
  CHECK(gc_chunk_end[0] == mapped_end - 8);
  CHECK(free_list().empty());
  CHECK(collections == 1);

  reset_heap();
  fill_chunk_leaving(16);
  mapped_end = heap_limit;
  heap_alloc(16);
  CHECK(gc_chunk_count == 2);
  CHECK(gc_chunk_end[0] == mapped_end);
  CHECK(free_list().size() == 1);
  CHECK(header_kind(*free_list()[0]) == HT_PADDING && header_size(*free_list()[0]) == 8);
  CHECK(chunk_maps_match_blocks(false));
}

static void test_large_requests() {
  reset_heap();
  heap_alloc(8);
  heap_alloc(HEAP_SIZE - 8);
  CHECK(gc_chunk_count == 2);
  CHECK(gc_chunk_end[1] - gc_chunk_base[1] == static_cast<long>(HEAP_SIZE));
  uint8_t* current = gc_chunk_base[1];
  heap_alloc(HEAP_SIZE - 7);
  CHECK(gc_chunk_count == 3);
  CHECK(gc_chunk_own[1] && !gc_chunk_own[2] && gc_chunk_base[2] == current);
  CHECK(gc_chunk_end[1] - gc_chunk_base[1] == static_cast<long>(8 + HEAP_SIZE));
  CHECK(chunk_maps_match_blocks(false));
}


// A request takes a block of its own size first. Otherwise a small request
// takes the largest block, whose rest becomes the run that later small
// requests are carved from, and a large one the smallest class that surely
// fits. A block of the class that straddles a request is found once fresh
// memory has run out, before any collection.
static void test_class_choice() {
  reset_heap();
  uint64_t* b64 = static_cast<uint64_t*>(heap_alloc(64)) - 1;
  uint64_t* b48 = static_cast<uint64_t*>(heap_alloc(48)) - 1;
  uint64_t* b40 = static_cast<uint64_t*>(heap_alloc(40)) - 1;
  for (uint64_t* h : {b64, b48, b40}) gc_free_push(h);
  CHECK(heap_alloc(40) == b40 + 1);
  CHECK(heap_alloc(16) == b64 + 1 && payload_size(b64 + 1) == 16);
  CHECK(gc_free_run == b64 + 3 && header_size(*gc_free_run) == 40);
  CHECK(heap_alloc(16) == b64 + 4 && gc_free_run == b64 + 6);
  CHECK(heap_alloc(16) == b64 + 7 && gc_free_run == nullptr);
  CHECK(heap_alloc(24) == b48 + 1 && payload_size(b48 + 1) == 24);
  CHECK(free_list() == std::vector<uint64_t*>{b48 + 4});
  CHECK(chunk_maps_match_blocks(false));

  reset_heap();
  uint64_t* b4096 = static_cast<uint64_t*>(heap_alloc(4096)) - 1;
  uint64_t* b2048 = static_cast<uint64_t*>(heap_alloc(2048)) - 1;
  gc_free_push(b2048);
  gc_free_push(b4096);
  CHECK(heap_alloc(1500) == b2048 + 1);

  reset_heap();
  uint64_t* small = static_cast<uint64_t*>(heap_alloc(1040)) - 1;
  uint64_t* fits = static_cast<uint64_t*>(heap_alloc(1096)) - 1;
  gc_free_push(small);
  gc_free_push(fits);
  fill_chunk_leaving(0);
  CHECK(heap_alloc(1090) == fits + 1);
  CHECK(collections == 0 && gc_chunk_count == 1);
  CHECK(free_list() == std::vector<uint64_t*>{small});
}

// A cursor moved back into a free block (one the sweep merged over the
// blocks that once began there) cuts it in two; a cut that would leave less
// than a block on either side, or that lies in no free block, is refused.
static void test_cut_free_block() {
  reset_heap();
  uint64_t* h = static_cast<uint64_t*>(heap_alloc(200)) - 1;
  heap_alloc(8);
  uint8_t* base = reinterpret_cast<uint8_t*>(h);
  gc_free_push(h);
  CHECK(!gc_free_cut_at(base + 8));
  CHECK(!gc_free_cut_at(base + 200));
  CHECK(!gc_free_cut_at(base + 216));
  CHECK(gc_free_cut_at(base + 64));
  std::vector<uint64_t*> blocks = free_list();
  CHECK(blocks.size() == 2);
  CHECK(header_size(*h) == 56 && header_size(h[8]) == 136);
  CHECK(chunk_maps_match_blocks(false));
  gc_free_drop_range(base + 64, heap_limit);
  CHECK(free_list() == std::vector<uint64_t*>{h});
}

// The cursor moved back: the blocks above it leave the map, and the objects
// among them no longer count as handed out; moved into a free block, the
// cut made there starts a block.
static void test_cursor_return() {
  reset_heap();
  void* keep = heap_alloc(24);
  set_kind(keep, HT_VECTOR);
  uint8_t* mark = heap_ptr;
  set_kind(heap_alloc(16), HT_PAIR);
  set_kind(heap_alloc(40), HT_STRING);
  CHECK(gc_object_bytes == 24 + 16 + 40);
  CHECK(heap_cursor_may_return(mark));
  heap_cursor_return(mark);
  CHECK(heap_ptr == mark && gc_object_bytes == 24);
  CHECK(chunk_maps_match_blocks(false));

  set_kind(heap_alloc(16), HT_PAIR);
  uint64_t* freed = static_cast<uint64_t*>(heap_alloc(72)) - 1;
  gc_free_push(freed);
  uint8_t* inside = reinterpret_cast<uint8_t*>(freed) + 32;
  CHECK(heap_cursor_may_return(inside));
  CHECK(chunk_maps_match_blocks(false));
  heap_cursor_return(inside);
  CHECK(heap_ptr == inside && chunk_maps_match_blocks(false));
  CHECK(free_list() == std::vector<uint64_t*>{freed});
}

// Runs `f` in a child process; true when it ended with "Error: out of
// memory" and status 1.
template <class F>
static bool ends_out_of_memory(F f) {
  int fds[2];
  if (pipe(fds) != 0) abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    f();
    _exit(0);
  }
  close(fds[1]);
  char buf[64] = {};
  ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n == 21 && strcmp(buf, "Error: out of memory\n") == 0 && WIFEXITED(status) &&
         WEXITSTATUS(status) == 1;
}

// Without a limit each object too large for a chunk takes one of its own,
// which counts as one of the GC_MAX_CHUNKS whatever its size; a chunk whose
// object is freed leaves the table, and its place counts no more.
static void test_own_chunks() {
  reset_heap();
  for (int i = 1; i < GC_MAX_CHUNKS; i++) heap_alloc(3 * HEAP_SIZE);
  CHECK(gc_chunk_count == GC_MAX_CHUNKS && !gc_chunk_own[GC_MAX_CHUNKS - 1]);
  CHECK(ends_out_of_memory([] { heap_alloc(2 * HEAP_SIZE); }));
  bool dead[GC_CHUNK_TABLE_CAP] = {};
  for (int i = 0; i < GC_MAX_CHUNKS; i += 2) dead[i] = gc_chunk_own[i];
  uint8_t* current = heap_current_base();
  gc_release_own_chunks(dead);
  CHECK(gc_chunk_count == GC_MAX_CHUNKS / 2 && heap_current_base() == current);
  for (int i = 0; i + 1 < gc_chunk_count; i++) CHECK(gc_chunk_own[i]);
  CHECK(chunk_maps_match_blocks(false));
  for (int i = gc_chunk_count; i < GC_MAX_CHUNKS; i++) heap_alloc(2 * HEAP_SIZE);
  CHECK(gc_chunk_count == GC_MAX_CHUNKS);
}

static void test_chunk_limit() {
  reset_heap();
  heap_alloc(8);
  for (int i = 1; i < GC_MAX_CHUNKS; i++) heap_alloc(HEAP_SIZE - 8);
  CHECK(gc_chunk_count == GC_MAX_CHUNKS);
  CHECK(ends_out_of_memory([] { heap_alloc(HEAP_SIZE - 8); }));
}

static uint64_t mapped() {
  uint64_t n = 0;
  for (int i = 0; i < gc_chunk_count; i++) n += static_cast<uint64_t>(gc_chunk_end[i] - gc_chunk_base[i]);
  return n;
}

// With a byte limit the table holds more than GC_MAX_CHUNKS chunks, later
// chunks grow with the heap, and no chunk (not even one for a single large
// object) takes the heap past the limit.
static void test_byte_limit() {
  reset_heap();
  heap_max_bytes = 64 * HEAP_SIZE;
  for (int i = 0; i < 40; i++) heap_alloc(HEAP_SIZE - 8);
  CHECK(mapped() <= heap_max_bytes);
  CHECK(gc_chunk_count < 40);
  CHECK(gc_chunk_end[gc_chunk_count - 1] - gc_chunk_base[gc_chunk_count - 1] > static_cast<long>(HEAP_SIZE));
  CHECK(ends_out_of_memory([] { for (;;) heap_alloc(HEAP_SIZE - 8); }));
  CHECK(ends_out_of_memory([] { heap_alloc(64 * HEAP_SIZE); }));
  reset_heap();
  heap_max_bytes = 64 * HEAP_SIZE;
  heap_alloc(40 * HEAP_SIZE);
  CHECK(mapped() == HEAP_SIZE + 8 + 40 * HEAP_SIZE);
}

static void test_limit_sizes() {
  struct {
    const char* text;
    uint64_t bytes;  // 0: refused
  } cases[] = {
      {"1048576", 1048576}, {"1M", 1 << 20}, {"3m", 3 << 20}, {"1024K", 1 << 20},
      {"2G", uint64_t{2} << 30}, {"", 0}, {"-1M", 0}, {"abc", 0}, {"12Q", 0}, {"1MB", 0},
      {"1023K", 0}, {"1048575", 0}, {"0", 0}, {"99999999999999999999", 0},
      {"18446744073709551615K", 0}, {"200000G", 0}, {" 1M", 0},
  };
  for (const auto& c : cases) {
    const char* what = nullptr;
    uint64_t n = heap_limit_parse(c.text, &what);
    CHECK(n == c.bytes);
    CHECK((n == 0) == (what != nullptr));
  }
}

int main() {
  heap_collect_hook = fake_collect;
  test_rounding();
  test_split_and_whole();
  test_arena_bypasses_free_list();
  test_tails();
  test_large_requests();
  test_class_choice();
  test_cut_free_block();
  test_cursor_return();
  test_chunk_limit();
  test_own_chunks();
  test_byte_limit();
  test_limit_sizes();
  return check_report("heap_alloc");
}
