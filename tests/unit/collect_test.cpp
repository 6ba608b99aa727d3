// Unit test of the collector's conservative stack scan and its validation:
// untagged and interior stack words keep their blocks, binding chains found
// from the stack are followed to the end, a marking deeper than the fixed
// mark stack loses nothing, words that point above a cursor moved back or
// into the middle of a block are never written, and each sweep leaves the
// map of block starts the next marking reads, its marks cleared. Linked with the allocator
// and the collector only; the interpreter's roots are empty here, and the
// stack scanned ends just above the words each test plants.
#include "gc/collect.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/chunks.h"
#include "core/env.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "eval/eval.h"
#include "io/reader.h"
#include "tests/unit/check.h"
#include "tests/unit/chunk_maps.h"

// The roots and hooks that the rest of the interpreter would provide.
EnvNode* global_env;
Value sym_else_val;
SymChainNode* sym_hash_buckets[SYM_HASH_SIZE];
uint64_t** sym_table;
uint64_t sym_count;
const char* input_buf_ptr = "";
Value output_string_port = VAL_NIL;
void env_cache_clear() {}
Value* frame_base;  // no frame stack: nothing to scan beside the native stack
Value* frame_sp;
static EnvIndexEntry index_slots[2];
EnvIndexEntry* env_index = index_slots;
uint64_t env_index_shift = 63;
uint64_t env_index_mask = 1;
void env_index_note(Value, EnvNode*, bool) {}

// Addresses are handed between the test's routines in this disguise, so that
// no stray copy of a real address in a register or a frame keeps a block
// alive that the test means to keep only through the words it plants.
static constexpr uint64_t DISGUISE = 0x5a5a5a5a5a5a5a5a;
static uint64_t disguise(const void* p) { return reinterpret_cast<uint64_t>(p) ^ DISGUISE; }
static uint64_t* reveal(uint64_t d) { return reinterpret_cast<uint64_t*>(d ^ DISGUISE); }

// The free memory: count(h) is 1 when the word at h lies in a free block
// (the sweep merges neighbours, so a freed block need not start one).
struct FreeBlocks {
  std::map<const uint64_t*, const uint64_t*> ranges;  // header -> end
  int count(const uint64_t* h) const {
    auto it = ranges.upper_bound(h);
    if (it == ranges.begin()) return 0;
    --it;
    return h < it->second ? 1 : 0;
  }
};

static FreeBlocks free_blocks() {
  FreeBlocks f;
  gc_free_for_each([&](const uint64_t* h) { f.ranges[h] = h + 1 + header_size(*h) / 8; });
  return f;
}


// The header of a disguised payload address.
static uint64_t* header(uint64_t d) { return reveal(d) - 1; }

[[gnu::noinline]] static uint64_t new_pair(int64_t a, int64_t b) {
  return disguise(untag(make_pair(make_int(a), make_int(b))));
}

// A collection whose stack scan ends just above `words`.
[[gnu::noinline]] static void collect_with(volatile uint64_t* words, int n) {
  stack_top = reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(words + n));
  gc_collect();
}

static void test_untagged_and_interior_words() {
  heap_init();
  uint64_t a = new_pair(1, 2), b = new_pair(3, 4), c = new_pair(5, 6), d = new_pair(7, 8);
  volatile uint64_t words[4];
  words[0] = reinterpret_cast<uint64_t>(reveal(a) + 1);  // a's cdr word
  words[1] = reinterpret_cast<uint64_t>(reveal(b));      // b's payload, untagged
  words[2] = reinterpret_cast<uint64_t>(reveal(c) - 1);  // c's header
  words[3] = reinterpret_cast<uint64_t>(reveal(d)) + 4;  // inside d's car word
  collect_with(words, 4);
  FreeBlocks freed = free_blocks();
  for (uint64_t p : {a, b, c, d}) {
    CHECK(!freed.count(header(p)));
    CHECK((*header(p) & 1) == 0);
    CHECK(header_kind(*header(p)) == HT_PAIR);
  }
  CHECK(reveal(a)[0] == make_int(1) && reveal(a)[1] == make_int(2));
  CHECK(reveal(d)[0] == make_int(7) && reveal(d)[1] == make_int(8));
}

static void test_unreferenced_blocks_are_freed() {
  heap_init();
  uint64_t first = new_pair(0, 0);
  for (int i = 1; i < 200; i++) new_pair(i, i);
  volatile uint64_t words[1] = {0};
  collect_with(words, 1);
  FreeBlocks freed = free_blocks();
  int kept = 0;
  for (int i = 0; i < 200; i++)
    if (!freed.count(header(first) + 3 * i)) kept++;
  CHECK(kept < 10);
  // The freed pairs lie side by side, so they make few free blocks, each of
  // kind HT_FREE, not one block per pair.
  int starts = 0;
  for (int i = 0; i < 200; i++)
    if (freed.ranges.count(header(first) + 3 * i)) starts++;
  CHECK(starts < 10);
  for (const auto& [h, end] : freed.ranges) CHECK(header_kind(*h) == HT_FREE);
  CHECK(chunk_maps_match_blocks(true));
  // Pairs carved from the merged blocks are found by the next marking.
  words[0] = reinterpret_cast<uint64_t>(reveal(new_pair(5, 6))) | TAG_PAIR;
  collect_with(words, 1);
  CHECK(!free_blocks().count(untag(words[0]) - 1) && car(words[0]) == make_int(5));
  CHECK(chunk_maps_match_blocks(true));
}

// A stale word that points into free memory keeps nothing: the free block
// stays free, and the live total does not count it.
static void test_stale_word_into_free_memory() {
  heap_init();
  uint64_t first = new_pair(0, 0);
  for (int i = 1; i < 200; i++) new_pair(i, i);
  volatile uint64_t words[1] = {0};
  collect_with(words, 1);
  CHECK(free_blocks().count(header(first) + 300));
  uint64_t live = gc_live_bytes;
  words[0] = reinterpret_cast<uint64_t>(header(first) + 301) | TAG_PAIR;
  collect_with(words, 1);
  CHECK(free_blocks().count(header(first) + 300));
  CHECK(gc_live_bytes == live);
}

static void test_binding_chain_from_an_interior_word() {
  heap_init();
  EnvNode* chain = nullptr;
  uint64_t values[3];
  for (int i = 0; i < 3; i++) {
    Value v = make_pair(make_int(i), VAL_NIL);
    values[i] = disguise(untag(v));
    chain = env_define(VAL_NIL, v, chain);
  }
  uint64_t head = disguise(chain);
  chain = nullptr;
  volatile uint64_t words[1];
  words[0] = reinterpret_cast<uint64_t>(&reinterpret_cast<EnvNode*>(reveal(head))->next);
  collect_with(words, 1);
  FreeBlocks freed = free_blocks();
  EnvNode* n = reinterpret_cast<EnvNode*>(reveal(head));
  for (int i = 2; i >= 0; i--) {
    CHECK(n && !freed.count(reinterpret_cast<uint64_t*>(n) - 1));
    CHECK(!freed.count(header(values[i])));
    n = n ? n->next : nullptr;
  }
}

static void test_deep_marking() {
  heap_init();
  constexpr uint64_t count = 40000;
  // The pairs fill more than a chunk, so building them collects too; the
  // vector is held by the planted word throughout.
  volatile uint64_t words[1];
  stack_top = reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(words + 1));
  words[0] = make_vector(count, VAL_NIL);
  for (uint64_t i = 0; i < count; i++) {
    Value p = make_pair(make_int(static_cast<int64_t>(i)), VAL_NIL);
    vec_items(words[0])[i] = p;
  }
  collect_with(words, 1);
  FreeBlocks freed = free_blocks();
  Value v = words[0];
  uint64_t lost = 0;
  for (uint64_t i = 0; i < count; i++) {
    Value p = vec_items(v)[i];
    if (freed.count(untag(p) - 1) || car(p) != make_int(static_cast<int64_t>(i))) lost++;
  }
  CHECK(lost == 0);
  CHECK(gc_chunk_count > 1 && chunk_maps_match_blocks(true));
}

static void test_cursor_moved_back() {
  heap_init();
  uint64_t keep = new_pair(1, 1);
  uint8_t* cursor = heap_ptr;
  uint64_t above = new_pair(2, 2);
  // What lay above the cursor is no block any more: a planted word that
  // looks like a header of a pair must stay as it is.
  heap_ptr = cursor;
  uint64_t* stale = header(above);
  uint64_t before[3] = {stale[0], stale[1], stale[2]};
  volatile uint64_t words[2];
  words[0] = reinterpret_cast<uint64_t>(reveal(above)) | TAG_PAIR;
  words[1] = reinterpret_cast<uint64_t>(reveal(keep)) | TAG_PAIR;
  collect_with(words, 2);
  CHECK(stale[0] == before[0] && stale[1] == before[1] && stale[2] == before[2]);
  CHECK(!free_blocks().count(header(keep)));
  CHECK(heap_ptr == cursor);
  CHECK(chunk_maps_match_blocks(true));
}

[[gnu::noinline]] static void mark_with(volatile uint64_t* words, int n) {
  stack_top = reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(words + n));
  gc_mark_roots();
  gc_mark_drain();
}

// A sweep after the cursor moved back below blocks that the marking saw (an
// arena given back): the free memory ends at the cursor, and the garbage
// between the live block and the cursor is freed.
static void test_sweep_after_cursor_moved_back() {
  heap_init();
  uint64_t keep = new_pair(1, 1);
  new_pair(0, 0);
  uint8_t* cursor = heap_ptr;
  for (int i = 0; i < 3; i++) new_pair(2, 2);
  volatile uint64_t words[1];
  words[0] = reinterpret_cast<uint64_t>(reveal(keep)) | TAG_PAIR;
  mark_with(words, 1);
  heap_ptr = cursor;
  gc_sweep();
  FreeBlocks freed = free_blocks();
  CHECK(!freed.count(header(keep)));
  CHECK((*header(keep) & 1) == 0);
  CHECK(freed.ranges.count(header(keep) + 3));
  for (const auto& [h, end] : freed.ranges) CHECK(reinterpret_cast<const uint8_t*>(end) <= cursor);
  CHECK(heap_ptr == cursor);
  CHECK(chunk_maps_match_blocks(true));
}

static void test_stale_words_inside_blocks() {
  heap_init();
  // A string whose bytes look like a pair block, and a pair whose car points
  // at that look-alike: tracing the pair must not mark inside the string.
  Value s = make_string_uninit(32);
  uint64_t* bytes = reinterpret_cast<uint64_t*>(str_bytes(s));
  bytes[0] = make_header(16, HT_PAIR);
  bytes[1] = make_int(9);
  bytes[2] = make_int(9);
  bytes[3] = make_header(16, HT_PAIR);
  Value p = make_pair(tag_ptr(bytes + 1, TAG_PAIR), s);
  volatile uint64_t words[1];
  words[0] = p;
  collect_with(words, 1);
  Value kept = words[0];
  uint64_t* look = reinterpret_cast<uint64_t*>(str_bytes(cdr(kept)));
  CHECK(look[0] == make_header(16, HT_PAIR) && look[3] == make_header(16, HT_PAIR));
  CHECK(look[1] == make_int(9) && look[2] == make_int(9));
  CHECK(!free_blocks().count(untag(cdr(kept)) - 1));
}

int main() {
  test_untagged_and_interior_words();
  test_unreferenced_blocks_are_freed();
  test_stale_word_into_free_memory();
  test_binding_chain_from_an_interior_word();
  test_deep_marking();
  test_cursor_moved_back();
  test_sweep_after_cursor_moved_back();
  test_stale_words_inside_blocks();
  return check_report("collect");
}
