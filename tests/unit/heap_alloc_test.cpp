// Unit test of the collector build's allocator: rounding, splitting, whole
// blocks, chunk tails, large requests and the chunk limit. Linked with a
// collection that frees nothing, so every exhaustion grows the heap.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/chunks.h"
#include "gc/collect.h"
#include "tests/unit/check.h"

static int collections;
uint64_t gc_live_bytes;  // the fake collection finds nothing live
void gc_collect() { collections++; }

static uint64_t payload_size(void* p) { return header_size(header_of(p)); }
static uint64_t kind_of(void* p) { return header_kind(header_of(p)); }

static void reset_heap() {
  heap_init();
  collections = 0;
}

// A free block of `payload` bytes carved from the current chunk and pushed
// on the free list.
static uint64_t* push_free_block(uint64_t payload, uint64_t kind) {
  void* p = heap_alloc(payload);
  set_kind(p, kind);
  uint64_t* h = static_cast<uint64_t*>(p) - 1;
  h[1] = reinterpret_cast<uint64_t>(gc_free_list);
  gc_free_list = h;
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
  CHECK(gc_free_list == h + 3);
  CHECK(header_size(*gc_free_list) == 16 && header_kind(*gc_free_list) == HT_FREE);

  reset_heap();
  h = push_free_block(32, HT_STRING);
  p = heap_alloc(16);
  CHECK(p == h + 1);
  CHECK(payload_size(p) == 32);
  CHECK(gc_free_list == nullptr);
}

static void test_arena_bypasses_free_list() {
  reset_heap();
  push_free_block(64, HT_PAIR);
  uint8_t* before = heap_ptr;
  arena_active = true;
  void* p = heap_alloc(16);
  arena_active = false;
  CHECK(static_cast<uint8_t*>(p) == before + 8);
  CHECK(gc_free_list != nullptr);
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
  CHECK(gc_free_list == nullptr);
  CHECK(collections == 1);

  reset_heap();
  fill_chunk_leaving(16);
  mapped_end = heap_limit;
  heap_alloc(16);
  CHECK(gc_chunk_count == 2);
  CHECK(gc_chunk_end[0] == mapped_end);
  CHECK(gc_free_list != nullptr);
  CHECK(header_kind(*gc_free_list) == HT_PADDING && header_size(*gc_free_list) == 8);
}

static void test_large_requests() {
  reset_heap();
  heap_alloc(8);
  heap_alloc(HEAP_SIZE - 8);
  CHECK(gc_chunk_count == 2);
  CHECK(gc_chunk_end[1] - gc_chunk_base[1] == static_cast<long>(HEAP_SIZE));
  heap_alloc(HEAP_SIZE - 7);
  CHECK(gc_chunk_count == 3);
  CHECK(gc_chunk_end[2] - gc_chunk_base[2] == static_cast<long>(2 * HEAP_SIZE));
}

static void test_chunk_limit() {
  reset_heap();
  heap_alloc(8);
  for (int i = 1; i < GC_MAX_CHUNKS; i++) heap_alloc(HEAP_SIZE - 8);
  CHECK(gc_chunk_count == GC_MAX_CHUNKS);
  int fds[2];
  if (pipe(fds) != 0) abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    heap_alloc(HEAP_SIZE - 8);
    _exit(0);
  }
  close(fds[1]);
  char buf[64] = {};
  ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
  int status = 0;
  waitpid(pid, &status, 0);
  CHECK(n == 21 && strcmp(buf, "Error: out of memory\n") == 0);
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

int main() {
  test_rounding();
  test_split_and_whole();
  test_arena_bypasses_free_list();
  test_tails();
  test_large_requests();
  test_chunk_limit();
  return check_report("heap_alloc");
}
