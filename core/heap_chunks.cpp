// The collector build's heap: a table of chunks, free blocks on segregated
// size-class lists, growth after a collection.
//
// A request is served, in this order, from the list of its exact size, from
// the run (carved from the front), from a class whose blocks are all large
// enough (the largest block for a small request, which becomes the run; the
// smallest class for a larger one), by bumping the cursor of the current
// chunk, and from the one class that holds blocks both smaller and larger
// than the request. Only then does a collection run, and the heap grows when that
// leaves nothing to serve it. Finding a class costs a scan of a few bitmap
// words, so the cost of an allocation does not depend on how many blocks are
// free. The sweep merges adjacent free blocks, so the lists hold as few and as
// large blocks as the live objects leave room for.
//
// An object too large for a chunk of HEAP_SIZE gets a chunk of its own,
// placed in the table before the current chunk, which stays current: the
// object is its only block. When a sweep finds it unmarked, the chunk is
// unmapped and leaves the table (gc_release_own_chunks), so memory that large
// objects held comes back and their chunks stop counting against the limit.
#ifdef GC_NAIVE
#include <sys/mman.h>

#include <cstring>

#include "build/config.h"
#include "core/chunks.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/heap_limit.h"

void (*heap_collect_hook)();
void (*heap_stress_hook)();
uint64_t gc_collections;
uint64_t gc_live_bytes;
uint64_t gc_reclaimed_bytes;

uint8_t* heap_ptr;
uint8_t* heap_limit;
uint8_t* heap_base;
uint8_t* gc_chunk_base[GC_CHUNK_TABLE_CAP];
uint8_t* gc_chunk_end[GC_CHUNK_TABLE_CAP];
bool gc_chunk_own[GC_CHUNK_TABLE_CAP];
int gc_chunk_count;
uint64_t* gc_chunk_starts[GC_CHUNK_TABLE_CAP];
uint64_t* gc_chunk_marks[GC_CHUNK_TABLE_CAP];
uint64_t gc_object_bytes;
uint64_t* gc_free_heads[GC_FREE_CLASSES];
uint64_t gc_free_bits[GC_FREE_BIT_WORDS];
uint64_t* gc_free_run;
uintptr_t gc_run_map_bias;
bool arena_active;

// For each class above the exact ones: no block on its list is larger. Raised
// by every push, made exact by a walk that finds nothing.
static uint64_t free_bound[GC_FREE_CLASSES];
static int free_top;                // no class above this one holds a block
static uint64_t heap_mapped_bytes;  // sum of the chunks' mapped lengths

static constexpr uint64_t SPLIT_THRESHOLD = 24;
static constexpr uint64_t TAIL_THRESHOLD = 16;

[[noreturn]] void die_oom() { die_unhandled(err_oom); }

static uint8_t* map_chunk(uint64_t length) {
  if (length > HEAP_CHECKED_MAPPING && !heap_machine_can_give(length)) die_oom();
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) die_oom();
  heap_mapped_bytes += length;
  return static_cast<uint8_t*>(p);
}

// ---------------------------------------------------------------------------
// The maps of block starts and marks.

// Words mapped for each slot's two bitmaps (starts, then marks), which stay
// with the slot as long as they are large enough for its chunk.
static uint64_t map_capacity[GC_CHUNK_TABLE_CAP];

// Gives slot i clear bitmaps for a chunk of `length` bytes.
static void map_slot(int i, uint64_t length) {
  uint64_t need = gc_map_words(length);
  if (map_capacity[i] >= need) {
    memset(gc_chunk_starts[i], 0, need * 16);
  } else {
    if (gc_chunk_starts[i]) munmap(gc_chunk_starts[i], map_capacity[i] * 16);
    void* p = mmap(nullptr, need * 16, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) die_oom();
    gc_chunk_starts[i] = static_cast<uint64_t*>(p);
    map_capacity[i] = need;
  }
  gc_chunk_marks[i] = gc_chunk_starts[i] + need;
}

static void unmap_slot(int i) {
  if (gc_chunk_starts[i]) munmap(gc_chunk_starts[i], map_capacity[i] * 16);
  gc_chunk_starts[i] = gc_chunk_marks[i] = nullptr;
  map_capacity[i] = 0;
}

// Moves slot `from`'s chunk and bitmaps to slot `to`, leaving `from` empty.
static void move_slot(int from, int to) {
  gc_chunk_base[to] = gc_chunk_base[from];
  gc_chunk_end[to] = gc_chunk_end[from];
  gc_chunk_own[to] = gc_chunk_own[from];
  gc_chunk_starts[to] = gc_chunk_starts[from];
  gc_chunk_marks[to] = gc_chunk_marks[from];
  map_capacity[to] = map_capacity[from];
  gc_chunk_starts[from] = gc_chunk_marks[from] = nullptr;
  map_capacity[from] = 0;
}

void gc_map_clear_range(uint64_t* bits, const uint8_t* base, const uint8_t* lo, const uint8_t* hi) {
  uint64_t i = static_cast<uint64_t>(lo - base) >> 3;
  uint64_t end = static_cast<uint64_t>(hi - base + 7) >> 3;
  for (; i < end && (i & 63); i++) bits[i >> 6] &= ~(uint64_t{1} << (i & 63));
  if (i + 64 <= end) {
    memset(bits + (i >> 6), 0, (end - i) / 64 * 8);
    i += (end - i) / 64 * 64;
  }
  for (; i < end; i++) bits[i >> 6] &= ~(uint64_t{1} << (i & 63));
}

static int chunk_last_found;  // the chunk gc_chunk_index found last

// The end of what chunk i's blocks may reach: its mapped end for the
// current chunk, its used end for the others.
static const uint8_t* chunk_reach(int i) {
  return i + 1 == gc_chunk_count ? heap_limit : gc_chunk_end[i];
}

int gc_chunk_index(const void* p) {
  int i = chunk_last_found;
  if (i < gc_chunk_count && p >= gc_chunk_base[i] && p < chunk_reach(i))
    return i;
  for (i = 0; i < gc_chunk_count; i++) {
    if (p >= gc_chunk_base[i] && p < chunk_reach(i)) {
      chunk_last_found = i;
      return i;
    }
  }
  return -1;
}

// The index of the chunk that holds free block h: most often the one the
// last lookup found.
static inline int chunk_of(const uint64_t* h) {
  int i = chunk_last_found;
  if (h >= reinterpret_cast<const uint64_t*>(gc_chunk_base[i]) &&
      h < reinterpret_cast<const uint64_t*>(chunk_reach(i)))
    return i;
  return gc_chunk_index(h);
}

// Notes that a block starts at h, in chunk i.
static inline void note_start(int i, const uint64_t* h) {
  gc_map_set(gc_chunk_starts[i], gc_chunk_base[i], h);
}

// Makes h, in chunk i, the run, with its chunk's map at hand for the inline
// carving.
static inline void set_run(int i, uint64_t* h) {
  gc_free_run = h;
  gc_run_map_bias = reinterpret_cast<uintptr_t>(gc_chunk_starts[i]) -
                    (reinterpret_cast<uintptr_t>(gc_chunk_base[i]) >> 9) * 8;
}

void heap_init() {
  heap_mapped_bytes = 0;
  heap_base = heap_ptr = map_chunk(HEAP_SIZE);
  heap_limit = heap_base + HEAP_SIZE;
  gc_chunk_base[0] = heap_base;
  gc_chunk_end[0] = heap_limit;
  gc_chunk_own[0] = false;
  map_slot(0, HEAP_SIZE);
  gc_chunk_count = 1;
  chunk_last_found = 0;
  gc_object_bytes = 0;
  gc_free_reset();
  arena_active = false;
}

// ---------------------------------------------------------------------------
// The lists.

static inline uint64_t* next_free(const uint64_t* h) { return reinterpret_cast<uint64_t*>(h[1]); }

// The smallest payload size of class c.
static constexpr uint64_t class_min(int c) {
  if (c < GC_EXACT_CLASSES) return static_cast<uint64_t>(c + 1) * 8;
  int k = (c - GC_EXACT_CLASSES) / 8 + 10;
  return static_cast<uint64_t>(8 + (c - GC_EXACT_CLASSES) % 8) << (k - 3);
}
static_assert(gc_size_class(8) == 0 && gc_size_class(GC_EXACT_MAX) == GC_EXACT_CLASSES - 1);
static_assert(gc_size_class(GC_EXACT_MAX + 8) == GC_EXACT_CLASSES);
static_assert(gc_size_class((uint64_t{1} << 48) - 8) == GC_FREE_CLASSES - 1);
static_assert(class_min(GC_EXACT_CLASSES + 1) == 1152 &&
              gc_size_class(1152) == GC_EXACT_CLASSES + 1);
static_assert(gc_size_class(1151) == GC_EXACT_CLASSES && class_min(GC_EXACT_CLASSES + 8) == 2048);

static inline void set_bit(int c) { gc_free_bits[c >> 6] |= uint64_t{1} << (c & 63); }
static inline void clear_bit(int c) { gc_free_bits[c >> 6] &= ~(uint64_t{1} << (c & 63)); }

void gc_free_reset() {
  for (int c = 0; c < GC_FREE_CLASSES; c++) {
    gc_free_heads[c] = nullptr;
    free_bound[c] = 0;
  }
  for (int w = 0; w < GC_FREE_BIT_WORDS; w++) gc_free_bits[w] = 0;
  free_top = 0;
  gc_free_run = nullptr;
}

void gc_free_push(uint64_t* h) {
  uint64_t size = header_size(*h);
  int c = gc_size_class(size);
  h[1] = reinterpret_cast<uint64_t>(gc_free_heads[c]);
  gc_free_heads[c] = h;
  set_bit(c);
  // Every block of an exact class has the class's size: no bound to keep.
  if (c >= GC_EXACT_CLASSES && size > free_bound[c]) free_bound[c] = size;
  if (c > free_top) free_top = c;
}

void gc_free_swept() {
  for (int c = 0; c < GC_EXACT_CLASSES; c++) {
    if (!gc_free_heads[c]) continue;
    set_bit(c);
    if (c > free_top) free_top = c;
  }
}

// The first non-empty class from c on, or -1.
static int next_class(int c) {
  if (c >= GC_FREE_CLASSES) return -1;
  int w = c >> 6;
  uint64_t bits = gc_free_bits[w] & (~uint64_t{0} << (c & 63));
  while (!bits) {
    if (++w == GC_FREE_BIT_WORDS) return -1;
    bits = gc_free_bits[w];
  }
  return w * 64 + __builtin_ctzll(bits);
}

static uint64_t* pop_class(int c) {
  uint64_t* h = gc_free_heads[c];
  gc_free_heads[c] = next_free(h);
  if (!gc_free_heads[c]) clear_bit(c);
  return h;
}

// Unlinks h, whose predecessor on the list of class c is prev (null for the head).
static void unlink_free(int c, uint64_t* prev, uint64_t* h) {
  if (prev)
    prev[1] = h[1];
  else
    gc_free_heads[c] = next_free(h);
  if (!gc_free_heads[c]) clear_bit(c);
}

// Hands out the front `size` bytes of free block h, which is on no list. A
// remainder of 24 bytes or more becomes a free block of kind HT_FREE: the run
// when it is larger than the run, else a list entry. A smaller remainder goes
// with the block, whose header then records more than was asked.
static void* take_block(uint64_t* h, uint64_t size) {
  uint64_t remainder = header_size(*h) - size;
  if (remainder >= SPLIT_THRESHOLD) {
    uint64_t* rest = h + 1 + size / 8;
    *rest = make_header(remainder - 8, HT_FREE);
    *h = size << 16 | (*h & 0xff00);
    int i = chunk_of(rest);
    note_start(i, rest);
    if (!gc_free_run) {
      set_run(i, rest);
    } else if (header_size(*gc_free_run) < remainder - 8) {
      gc_free_push(gc_free_run);
      set_run(i, rest);
    } else {
      gc_free_push(rest);
    }
  }
  gc_object_bytes += header_size(*h);
  return h + 1;
}

// The last non-empty class, or -1.
static int last_class() {
  if (gc_free_bits[free_top >> 6] >> (free_top & 63) & 1) return free_top;
  for (int w = free_top >> 6; w >= 0; w--) {
    if (gc_free_bits[w]) {
      free_top = w * 64 + 63 - __builtin_clzll(gc_free_bits[w]);
      return free_top;
    }
  }
  free_top = 0;
  return -1;
}

// A block that certainly fits: one of exactly `size`, the run, or else, for
// a small request, the largest free block, which becomes the run that the
// next small requests are carved from, and for a larger one the first block
// of the smallest class whose every block is large enough.
static void* take_fitting(uint64_t size) {
  int c = gc_size_class(size);
  if (size <= GC_EXACT_MAX && gc_free_heads[c]) {
    gc_object_bytes += size;
    return pop_class(c) + 1;
  }
  if (uint64_t* run = gc_free_run; run && header_size(*run) >= size) {
    gc_free_run = nullptr;
    return take_block(run, size);
  }
  int first = class_min(c) == size ? c : c + 1;
  int n = size <= HEAP_FAST_MAX ? last_class() : next_class(first);
  if (n < first) return nullptr;
  return take_block(pop_class(n), size);
}

// First fit inside the class that straddles `size`, skipped when its bound
// says that no block there is large enough.
static void* take_straddling(uint64_t size) {
  int c = gc_size_class(size);
  if (class_min(c) == size || free_bound[c] < size) return nullptr;
  uint64_t largest = 0;
  uint64_t* prev = nullptr;
  for (uint64_t* h = gc_free_heads[c]; h; prev = h, h = next_free(h)) {
    uint64_t have = header_size(*h);
    if (have >= size) {
      unlink_free(c, prev, h);
      return take_block(h, size);
    }
    if (have > largest) largest = have;
  }
  free_bound[c] = largest;
  return nullptr;
}

// Takes a block of at least `size` (already rounded) bytes from the free
// lists, splitting it when the remainder is 24 bytes or more; null if none
// fits. Never walks more than the one class that straddles `size`.
static void* gc_freelist_alloc(uint64_t size) {
  if (void* p = take_fitting(size)) return p;
  return take_straddling(size);
}

void gc_free_drop_range(const uint8_t* lo, const uint8_t* hi) {
  auto inside = [&](const uint64_t* h) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(h);
    return p >= lo && p < hi;
  };
  for (int c = 0; c < GC_FREE_CLASSES; c++) {
    uint64_t* prev = nullptr;
    for (uint64_t* h = gc_free_heads[c]; h;) {
      uint64_t* next = next_free(h);
      if (inside(h))
        unlink_free(c, prev, h);
      else
        prev = h;
      h = next;
    }
  }
  if (gc_free_run && inside(gc_free_run)) gc_free_run = nullptr;
}

bool gc_free_cut_at(const uint8_t* at) {
  auto holds = [&](const uint64_t* h) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(h);
    return p < at && at < p + 8 + header_size(*h);
  };
  // Both halves must keep a header and at least 8 bytes of payload.
  auto cuttable = [&](const uint64_t* h) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(h);
    return (at - p) % 8 == 0 && at - p >= 16 && p + 8 + header_size(*h) - at >= 16;
  };
  uint64_t* found = nullptr;
  if (gc_free_run && holds(gc_free_run)) {
    if (!cuttable(gc_free_run)) return false;
    found = gc_free_run;
    gc_free_run = nullptr;
  } else {
    for (int c = 0; c < GC_FREE_CLASSES && !found; c++) {
      uint64_t* prev = nullptr;
      for (uint64_t* h = gc_free_heads[c]; h; prev = h, h = next_free(h)) {
        if (!holds(h)) continue;
        if (!cuttable(h)) return false;
        unlink_free(c, prev, h);
        found = h;
        break;
      }
    }
    if (!found) return false;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(found);
  uint64_t total = 8 + header_size(*found);
  uint64_t* upper = reinterpret_cast<uint64_t*>(const_cast<uint8_t*>(at));
  *upper = make_header(static_cast<uint64_t>(p + total - at) - 8, HT_FREE);
  *found = make_header(static_cast<uint64_t>(at - p) - 8, HT_FREE);
  note_start(chunk_of(upper), upper);
  gc_free_push(found);
  gc_free_push(upper);
  return true;
}

// Stress builds: every class's bit says whether its list is empty, and the
// first block of each list (every block, when walking) is an unmarked block
// of that class; the run is an unmarked block of at least 8 bytes.
void gc_free_check(bool walk_lists) {
  auto check_block = [](const uint64_t* h, int c) {
    if ((*h & 1) || header_size(*h) < 8 || (header_size(*h) & 7) ||
        (c >= 0 && gc_size_class(header_size(*h)) != c))
      die_error("heap_alloc", "free lists hold a block of the wrong size");
  };
  for (int c = 0; c < GC_FREE_CLASSES; c++) {
    bool bit = gc_free_bits[c >> 6] >> (c & 63) & 1;
    if (bit != (gc_free_heads[c] != nullptr))
      die_error("heap_alloc", "free-list bitmap disagrees with the lists");
    for (uint64_t* h = gc_free_heads[c]; h; h = walk_lists ? next_free(h) : nullptr) {
      check_block(h, c);
      if (c >= GC_EXACT_CLASSES && header_size(*h) > free_bound[c])
        die_error("heap_alloc", "free-list bound below a block of its class");
    }
  }
  if (gc_free_run) {
    check_block(gc_free_run, -1);
    if (header_kind(*gc_free_run) != HT_FREE) die_error("heap_alloc", "the run is not a free block");
  }
}

// ---------------------------------------------------------------------------
// Chunks.

static void* bump(uint64_t size) {
  uint64_t* h = reinterpret_cast<uint64_t*>(heap_ptr);
  *h = make_header(size, HT_FREE);
  note_start(gc_chunk_count - 1, h);
  heap_ptr += 8 + size;
  gc_object_bytes += size;
  return h + 1;
}

static bool bump_fits(uint64_t size) {
  return size <= static_cast<uint64_t>(heap_limit - heap_ptr) - 8 && heap_limit - heap_ptr >= 8;
}

// The length of a chunk that holds a block of `size` bytes: whole multiples
// of HEAP_SIZE.
static uint64_t chunk_length_for(uint64_t size) {
  return (8 + size + HEAP_SIZE - 1) / HEAP_SIZE * HEAP_SIZE;
}

// Bytes of the frame stack that running code holds. Every collection scans
// them, so with a limit the heap grows by at least that much at a time: the
// program then allocates at least as much as a collection scans before the
// next one, and a deep recursion costs time in proportion to its depth.
static uint64_t frame_stack_used_bytes() {
  return static_cast<uint64_t>(frame_sp - frame_base) * sizeof(Value);
}

// The length of the chunk that growth would map for a request of `size`
// bytes, or 0 when the limit leaves no room for it. Without a limit a chunk
// is HEAP_SIZE bytes and the heap maps at most GC_MAX_CHUNKS chunks. With a
// limit the heap may map that many bytes in all, and each chunk is at least
// half as large as all chunks before it, so that a large heap needs few
// chunks and collections.
static uint64_t next_chunk_length(uint64_t size) {
  uint64_t need = chunk_length_for(size);
  if (heap_max_bytes == 0) return gc_chunk_count < GC_MAX_CHUNKS ? need : 0;
  if (gc_chunk_count == GC_CHUNK_TABLE_CAP || heap_mapped_bytes >= heap_max_bytes) return 0;
  uint64_t room = heap_max_bytes - heap_mapped_bytes;
  if (need > room) return 0;
  uint64_t length = heap_mapped_bytes / 2 / HEAP_SIZE * HEAP_SIZE;
  if (length < frame_stack_used_bytes()) length = frame_stack_used_bytes() / HEAP_SIZE * HEAP_SIZE;
  if (length > room / HEAP_SIZE * HEAP_SIZE) length = room / HEAP_SIZE * HEAP_SIZE;
  return length > need ? length : need;
}

// ---------------------------------------------------------------------------
// Chunks of one large object each.

// True when the limit leaves room for a chunk of `length` bytes more.
static bool own_chunk_fits(uint64_t length) {
  if (heap_max_bytes == 0) return gc_chunk_count < GC_MAX_CHUNKS;
  return gc_chunk_count < GC_CHUNK_TABLE_CAP && length <= heap_max_bytes &&
         heap_mapped_bytes <= heap_max_bytes - length;
}

// Bytes of own chunks mapped since collection number own_since_collection.
// A collection runs before the next one is mapped once they outweigh what
// the last collection found live, so that the large objects dropped meanwhile
// go back first, and collections stay in proportion to what is allocated.
static uint64_t own_bytes_mapped;
static uint64_t own_since_collection;
static constexpr uint64_t OWN_BYTES_BEFORE_COLLECTING = uint64_t{4} << 20;

static void* alloc_own_chunk(uint64_t size) {
  uint64_t length = chunk_length_for(size);
  // A mapping the machine cannot give is refused at once, before a collection.
  if (length > HEAP_CHECKED_MAPPING && !heap_machine_can_give(length)) die_oom();
  if (own_since_collection != gc_collections) {
    own_since_collection = gc_collections;
    own_bytes_mapped = 0;
  }
  uint64_t enough = gc_live_bytes > OWN_BYTES_BEFORE_COLLECTING ? gc_live_bytes
                                                                 : OWN_BYTES_BEFORE_COLLECTING;
  // An open arena keeps everything it allocates in one stretch of the
  // current chunk: the collection closes it first, as growth would.
  if (arena_active || own_bytes_mapped >= enough || !own_chunk_fits(length)) {
    heap_collect_hook();
    own_since_collection = gc_collections;
    own_bytes_mapped = 0;
    if (!own_chunk_fits(length)) die_oom_limit();
  }
  uint8_t* base = map_chunk(length);
  own_bytes_mapped += length;
  int cur = gc_chunk_count - 1;
  if (gc_chunk_starts[cur + 1]) unmap_slot(cur + 1);
  move_slot(cur, cur + 1);
  gc_chunk_base[cur] = base;
  gc_chunk_end[cur] = base + 8 + size;
  gc_chunk_own[cur] = true;
  map_slot(cur, length);
  gc_chunk_count++;
  uint64_t* h = reinterpret_cast<uint64_t*>(base);
  *h = make_header(size, HT_FREE);
  note_start(cur, h);
  gc_object_bytes += size;
  return h + 1;
}

void gc_release_own_chunks(const bool* dead) {
  int kept = 0;
  for (int i = 0; i < gc_chunk_count; i++) {
    if (dead[i]) {
      uint64_t length = chunk_length_for(static_cast<uint64_t>(gc_chunk_end[i] - gc_chunk_base[i]) - 8);
      munmap(gc_chunk_base[i], length);
      heap_mapped_bytes -= length;
      unmap_slot(i);
      continue;
    }
    if (kept != i) move_slot(i, kept);
    kept++;
  }
  gc_chunk_count = kept;
  chunk_last_found = 0;
}

// Collections in a row, each run for an allocation with the heap at its
// limit, that found less than 1/GC_FUTILE_SHARE of it to give back since the
// one before (counting what collections in between gave back). Such a
// program spends nearly all its time collecting for the little it may still
// allocate (a deep recursion that drops a little garbage at each level would
// crawl on for hours), so after GC_FUTILE_LIMIT of them it has run out of
// memory. Growth starts the count afresh.
static constexpr int GC_FUTILE_LIMIT = 8;
static constexpr uint64_t GC_FUTILE_SHARE = 32;
static int futile_collections;
static uint64_t reclaimed_before;  // gc_reclaimed_bytes after the last such collection

static void count_futile_collection() {
  uint64_t reclaimed = gc_reclaimed_bytes - reclaimed_before;
  reclaimed_before = gc_reclaimed_bytes;
  if (reclaimed >= heap_mapped_bytes / GC_FUTILE_SHARE) {
    futile_collections = 0;
    return;
  }
  if (++futile_collections >= GC_FUTILE_LIMIT) die_oom_limit();
}

// The current chunk cannot serve the request even after a collection: leave
// its tail on the free lists and map the next chunk.
static void grow_heap(uint64_t size) {
  uint64_t tail = static_cast<uint64_t>(heap_limit - heap_ptr);
  if (tail >= TAIL_THRESHOLD) {
    uint64_t* h = reinterpret_cast<uint64_t*>(heap_ptr);
    *h = make_header(tail - 8, HT_PADDING);
    note_start(gc_chunk_count - 1, h);
    gc_free_push(h);
    heap_ptr = heap_limit;
  }
  gc_chunk_end[gc_chunk_count - 1] = heap_ptr;
  uint64_t length = next_chunk_length(size);
  if (length == 0) die_oom_limit();
  uint8_t* base = map_chunk(length);
  futile_collections = 0;
  heap_ptr = base;
  heap_limit = base + length;
  gc_chunk_base[gc_chunk_count] = base;
  gc_chunk_end[gc_chunk_count] = heap_limit;
  gc_chunk_own[gc_chunk_count] = false;
  map_slot(gc_chunk_count, length);
  gc_chunk_count++;
}

// True when the last collection left more than a third of the mapped heap
// live (payload bytes; headers and fragmentation take much of the rest), the
// frame stack it scanned counting as live. Reusing what little it freed
// would run the next collection almost at once, each one marking the same
// live data again, so the heap grows instead while the limit leaves room;
// the freed blocks stay on the free lists.
static bool heap_crowded() {
  return gc_live_bytes + frame_stack_used_bytes() > heap_mapped_bytes / 3;
}

static void* checked(void* p) {
  if constexpr (GC_STRESS_EVERY > 0) gc_free_check(false);
  return p;
}

void* heap_alloc_slow(uint64_t size) {
  if constexpr (GC_STRESS_EVERY > 0) heap_stress_hook();
  // A request that the whole heap could not hold fails at once, before a
  // collection (and before a mapping that the machine might only pretend to
  // give). No mapping reaches 2^47 bytes, and no header can record 2^48.
  if (size > uint64_t{1} << 47) die_oom();
  if (heap_max_bytes && 8 + size > heap_max_bytes) die_oom_limit();
  size = size == 0 ? 8 : (size + 7) & ~uint64_t{7};
  if (!arena_active) {
    if (void* p = take_fitting(size)) return checked(p);
  }
  if (8 + size > HEAP_SIZE) {
    if (!arena_active) {
      if (void* p = take_straddling(size)) return checked(p);
    }
    return checked(alloc_own_chunk(size));
  }
  if (bump_fits(size)) return checked(bump(size));
  if (!arena_active) {
    if (void* p = take_straddling(size)) return checked(p);
  }
  heap_collect_hook();
  if (next_chunk_length(size) == 0) count_futile_collection();
  if (heap_crowded() && next_chunk_length(size) != 0) {
    grow_heap(size);
    return checked(bump(size));
  }
  if (void* p = gc_freelist_alloc(size)) return checked(p);
  grow_heap(size);
  return checked(bump(size));
}

void* heap_alloc_past_run(uint64_t s) {
  int n = last_class();
  if (n >= gc_size_class(s)) return take_block(pop_class(n), s);
  return heap_alloc_slow(s);
}

// ---------------------------------------------------------------------------
// The heap's shape.

uint8_t* heap_current_base() { return gc_chunk_base[gc_chunk_count - 1]; }

// Whether a block of the current chunk starts at `at` (8-aligned, below heap_ptr).
static bool block_starts_at(const uint8_t* at) {
  int cur = gc_chunk_count - 1;
  uint64_t idx = static_cast<uint64_t>(at - gc_chunk_base[cur]) >> 3;
  return gc_chunk_starts[cur][idx >> 6] >> (idx & 63) & 1;
}

bool heap_cursor_may_return(uint8_t* mark) {
  return (reinterpret_cast<uintptr_t>(mark) & 7) == 0 && (block_starts_at(mark) || gc_free_cut_at(mark));
}

void heap_cursor_return(uint8_t* mark) {
  gc_free_drop_range(mark, heap_limit);
  for (const uint8_t* p = mark; p < heap_ptr;) {
    uint64_t h = *reinterpret_cast<const uint64_t*>(p);
    uint64_t kind = header_kind(h);
    if (kind != HT_FREE && kind != HT_PADDING) gc_object_bytes -= header_size(h);
    if (header_size(h) == 0) break;  // no block: the blocks do not tile the chunk here
    p += 8 + header_size(h);
  }
  int cur = gc_chunk_count - 1;
  gc_map_clear_range(gc_chunk_starts[cur], gc_chunk_base[cur], mark, heap_ptr);
  heap_ptr = mark;
}

void heap_span(const uint8_t*& lo, const uint8_t*& hi) {
  lo = gc_chunk_base[0];
  hi = gc_chunk_end[0];
  for (int i = 1; i < gc_chunk_count; i++) {
    if (gc_chunk_base[i] < lo) lo = gc_chunk_base[i];
    if (gc_chunk_end[i] > hi) hi = gc_chunk_end[i];
  }
}

void* heap_alloc_lasting(uint64_t size, uint64_t kind) { return alloc_object(size, kind); }

const uint8_t* heap_mapping_end(const void* p) {
  for (int i = 0; i < gc_chunk_count; i++)
    if (p >= gc_chunk_base[i] && p < gc_chunk_end[i])
      return i + 1 == gc_chunk_count ? heap_limit : gc_chunk_end[i];
  return nullptr;
}

uint64_t gc_room_words() {
  if (!heap_max_bytes)
    return static_cast<uint64_t>(GC_MAX_CHUNKS + 1 - gc_chunk_count) * HEAP_SIZE / 8;
  uint64_t mapped = 0;
  for (int i = 0; i < gc_chunk_count; i++)
    mapped += static_cast<uint64_t>(gc_chunk_end[i] - gc_chunk_base[i]);
  return heap_max_bytes > mapped ? (heap_max_bytes - mapped) / 8 : 0;
}
#endif
