// The collector: root marking, the conservative stack scan, tracing with an
// explicit mark stack, and the sweep that rebuilds the free list.
//
// Every address the collector is about to treat as a block, whether it comes
// from a root, from a word inside a traced object or from the native stack,
// is checked against the map of block starts that the heap keeps for each
// chunk (core/chunks.h), read from its base to its used end (the current
// chunk to heap_ptr). The collector therefore writes only headers, reads
// only inside blocks, and never mistakes a stale word for a reference into a
// block that no longer starts there.
//
// Beside the starts, each chunk has a second bitmap with a bit for every
// block the marking sets its mark bit on. The sweep follows that bitmap: the
// gaps between marked blocks are the stretches it frees, so it reads the
// headers of live blocks only, and its cost follows the live data rather
// than the number of blocks in the heap. As it goes it rewrites the map of
// starts (the live blocks and the merged stretches between them) and clears
// the marks, so the next marking finds both ready.
#ifdef GC_NAIVE
#include "gc/collect.h"

#include <sys/mman.h>

#include <cstring>

#include "core/chunks.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "gc/forget_list.h"
#include "gc/roots.h"

static Value gc_mark_stack[GC_MARK_STACK_CAP];  // payloads waiting to be traced
static uint64_t gc_mark_depth;                  // entries in use

// The stack in use: gc_mark_stack, or an overflow area mapped when a marking
// needs more entries, given back when the marking ends.
static Value* mark_area = gc_mark_stack;
static uint64_t mark_cap = GC_MARK_STACK_CAP;

// Freed payload words are overwritten in stress builds, so that a value the
// collector failed to keep turns into a fault instead of silently stale data.
// The word carries the pair tag and an address no process can map.
static constexpr uint64_t GC_POISON = 0xdeadbeefdeadbee9;

// ---------------------------------------------------------------------------
// The block map.

struct BlockMap {
  uint8_t* base;      // chunk base
  uint8_t* end;       // used end when the marking began
  uint64_t span;      // end - base
  uint64_t* bits;     // one bit per heap word, set where a header lies
  uint64_t* marks;    // one bit per heap word, set where a marked header lies
};

static BlockMap block_maps[GC_CHUNK_TABLE_CAP];
static int block_map_count;
static uint64_t map_lo, map_hi;  // bounds of every mapped block, for a quick reject
static int map_last;             // the map that answered the last query
static int map_before;           // the one that answered before it
static BlockMap* map_hit = &block_maps[0];  // block_maps[map_last]
static uint64_t map_in_use_bytes; // payload bytes of the objects (not free blocks) mapped

static uint8_t* chunk_used_end(int i) {
  if (i != gc_chunk_count - 1) return gc_chunk_end[i];
  if (heap_ptr < gc_chunk_base[i] || heap_ptr > gc_chunk_end[i]) return gc_chunk_base[i];
  return heap_ptr;
}

// Stress builds: ends the process unless the map of chunk i holds exactly
// the headers that a walk of its blocks from the base finds, and the mark
// bitmap is clear; adds the payload bytes of the objects walked to `in_use`.
static void check_chunk_map(int i, uint64_t& in_use) {
  const BlockMap& m = block_maps[i];
  const uint64_t* words = reinterpret_cast<const uint64_t*>(m.base);
  uint64_t n = static_cast<uint64_t>(m.end - m.base) >> 3;
  uint64_t idx = 0;
  auto bit = [&](const uint64_t* bits, uint64_t k) { return bits[k >> 6] >> (k & 63) & 1; };
  for (uint64_t k = 0; k < n; k++) {
    if (bit(m.marks, k)) die_error("gc_mark_roots", "mark bitmap not clear");
    if (k == idx) {
      uint64_t size = header_size(words[k]);
      if (size == 0 || (size & 7) || size / 8 + 1 > n - k)
        die_error("gc_mark_roots", "blocks do not tile the chunk");
      uint64_t kind = header_kind(words[k]);
      if (kind != HT_FREE && kind != HT_PADDING) in_use += size;
      idx += size / 8 + 1;
      if (!bit(m.bits, k)) die_error("gc_mark_roots", "block-start map misses a block");
    } else if (bit(m.bits, k)) {
      die_error("gc_mark_roots", "block-start map holds a word inside a block");
    }
  }
}

// Stress builds: every chunk's maps against a walk, and the objects counted
// against gc_object_bytes. The walk leaves addresses of blocks in the frames
// below its caller, where the stack scan would take them for references:
// they are cleared before the marking goes on.
[[gnu::noinline]] static void check_maps_walk() {
  uint64_t in_use = 0;
  for (int i = 0; i < gc_chunk_count; i++) check_chunk_map(i, in_use);
  if (in_use != map_in_use_bytes) die_error("gc_mark_roots", "object bytes disagree with a walk");
}
[[gnu::noinline]] static void check_maps() {
  check_maps_walk();
  stack_clear_below();
}

// Takes the chunks' maps for this marking, up to each chunk's used end.
// Nothing starts above the cursor: what a cursor moved back left in the
// current chunk's map there is cleared.
static void map_all_blocks() {
  block_map_count = gc_chunk_count;
  map_lo = UINT64_MAX;
  map_hi = 0;
  for (int i = 0; i < gc_chunk_count; i++) {
    BlockMap& m = block_maps[i];
    m.base = gc_chunk_base[i];
    m.end = chunk_used_end(i);
    m.bits = gc_chunk_starts[i];
    m.marks = gc_chunk_marks[i];
    m.span = static_cast<uint64_t>(m.end - m.base);
    uint64_t lo = reinterpret_cast<uint64_t>(m.base);
    uint64_t hi = reinterpret_cast<uint64_t>(m.end);
    if (lo < map_lo) map_lo = lo;
    if (hi > map_hi) map_hi = hi;
  }
  int cur = gc_chunk_count - 1;
  gc_map_clear_range(block_maps[cur].bits, block_maps[cur].base, block_maps[cur].end, heap_limit);
  map_last = map_before = 0;
  map_hit = &block_maps[0];
  map_in_use_bytes = gc_object_bytes;
  if constexpr (GC_STRESS_EVERY > 0) check_maps();
}

// The map whose blocks cover the address, or null. After a lookup that
// found a block, block_maps[map_last] is the map that holds it.
static const BlockMap* map_of_other(uint64_t a) {
  if (a < map_lo || a >= map_hi) return nullptr;
  // References often alternate between two chunks (older data and newer).
  int i = map_before;
  const BlockMap* m = &block_maps[i];
  if (a - reinterpret_cast<uint64_t>(m->base) >= m->span) {
    for (i = 0; i < block_map_count; i++) {
      m = &block_maps[i];
      if (a - reinterpret_cast<uint64_t>(m->base) < m->span) break;
    }
    if (i == block_map_count) return nullptr;
  }
  map_before = map_last;
  map_last = i;
  map_hit = &block_maps[i];
  return m;
}

static inline const BlockMap* map_of(uint64_t a) {
  const BlockMap* m = map_hit;
  if (a - reinterpret_cast<uint64_t>(m->base) < m->span) return m;
  return map_of_other(a);
}

// The header at address h, or null when no block starts there.
static inline uint64_t* header_at(uint64_t h) {
  if (h & 7) return nullptr;
  const BlockMap* m = map_of(h);
  if (!m) return nullptr;
  uint64_t idx = (h - reinterpret_cast<uint64_t>(m->base)) >> 3;
  if (!(m->bits[idx >> 6] >> (idx & 63) & 1)) return nullptr;
  return reinterpret_cast<uint64_t*>(h);
}

// The header of the block that holds address a (its header word or any
// byte of its payload), or null.
static inline uint64_t* header_containing(uint64_t a) {
  const BlockMap* m = map_of(a);
  if (!m) return nullptr;
  uint64_t idx = (a - reinterpret_cast<uint64_t>(m->base)) >> 3;
  uint64_t w = idx >> 6;
  uint64_t bits = m->bits[w] & (~uint64_t{0} >> (63 - (idx & 63)));
  while (!bits) {
    if (w == 0) return nullptr;
    bits = m->bits[--w];
  }
  uint64_t start = (w << 6) + 63 - static_cast<uint64_t>(__builtin_clzll(bits));
  return reinterpret_cast<uint64_t*>(m->base + start * 8);
}

bool gc_block_starts_at(const void* header) {
  return header_at(reinterpret_cast<uint64_t>(header)) != nullptr;
}

// Sets the mark bit of the header just found by a lookup, and its bit in the
// map's mark bitmap.
static inline void set_mark(uint64_t* hdr) {
  *hdr |= 1;
  BlockMap& m = *map_hit;
  uint64_t idx = static_cast<uint64_t>(reinterpret_cast<uint8_t*>(hdr) - m.base) >> 3;
  m.marks[idx >> 6] |= uint64_t{1} << (idx & 63);
}

// ---------------------------------------------------------------------------
// Marking.

static void grow_mark_stack() {
  uint64_t cap = mark_cap * 2;
  void* p = mmap(nullptr, cap * 8, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) die_oom();
  memcpy(p, mark_area, mark_cap * 8);
  if (mark_area != gc_mark_stack) munmap(mark_area, mark_cap * 8);
  mark_area = static_cast<Value*>(p);
  mark_cap = cap;
}

static void release_mark_stack() {
  if (mark_area == gc_mark_stack) return;
  munmap(mark_area, mark_cap * 8);
  mark_area = gc_mark_stack;
  mark_cap = GC_MARK_STACK_CAP;
}

// Kinds whose payload holds references.
// What the marking needs to know of each kind byte: KIND_CHILDREN for kinds
// whose payload holds references, KIND_FREE for free blocks.
static constexpr uint8_t KIND_CHILDREN = 1, KIND_FREE = 2;
struct KindFlags {
  uint8_t of[256];
};
static constexpr KindFlags make_kind_flags() {
  KindFlags f{};
  const uint64_t with_children[] = {HT_PAIR,   HT_CLOSURE, HT_VECTOR, HT_HASHTABLE,
                                    HT_HASHSET, HT_ENVNODE, HT_ERROR,  HT_STRPORT};
  for (uint64_t k : with_children) f.of[k] = KIND_CHILDREN;
  f.of[HT_FREE] = f.of[HT_PADDING] = KIND_FREE;
  return f;
}
static constexpr KindFlags kind_flags = make_kind_flags();
static inline bool kind_has_children(uint64_t kind) { return kind_flags.of[kind] & KIND_CHILDREN; }

// Sets the mark bit of a validated header and queues the payload when it
// has children. A block is marked when it is queued, not when it is traced,
// so each block enters the mark stack at most once and every marked block
// is either traced already or waiting on the stack. Free blocks (kind
// HT_FREE or HT_PADDING: every object has its kind stored before anything
// else can allocate) are never marked, so that a stale word pointing into
// one does not keep free memory off the lists.
static inline void mark_block(uint64_t* hdr) {
  uint64_t h = *hdr;
  if (h & 1) return;
  uint64_t kind = header_kind(h);
  if (kind == HT_FREE || kind == HT_PADDING) return;
  set_mark(hdr);
  if (!kind_has_children(kind)) return;
  if (gc_mark_depth == mark_cap) grow_mark_stack();
  mark_area[gc_mark_depth++] = reinterpret_cast<Value>(hdr + 1);
}

// header_at and mark_block in one, for the tracing's hot path, at the
// 8-aligned address a (a payload address less 8) in map m, which covers it:
// the header's place in the map is found once, for the test and for the
// mark. When a block that is neither marked nor free starts there, marks it
// and gives its payload if that holds references, for the caller to queue;
// else null.
static inline __attribute__((always_inline)) uint64_t* mark_in_map(const BlockMap* m, uint64_t a) {
  uint64_t idx = (a - reinterpret_cast<uint64_t>(m->base)) >> 3;
  uint64_t bit = uint64_t{1} << (idx & 63);
  if (!(m->bits[idx >> 6] & bit)) return nullptr;
  uint64_t* hdr = reinterpret_cast<uint64_t*>(a);
  uint64_t h = *hdr;
  if (h & 1) return nullptr;
  uint8_t flags = kind_flags.of[header_kind(h)];
  if (flags & KIND_FREE) return nullptr;
  *hdr = h | 1;
  m->marks[idx >> 6] |= bit;
  return flags & KIND_CHILDREN ? hdr + 1 : nullptr;
}

// mark_in_map at a, in whichever map covers it, queueing what it gives.
static inline __attribute__((always_inline)) void mark_header_at(uint64_t a) {
  const BlockMap* m = map_of(a);
  if (!m) return;
  uint64_t* payload = mark_in_map(m, a);
  if (!payload) return;
  if (gc_mark_depth == mark_cap) grow_mark_stack();
  mark_area[gc_mark_depth++] = reinterpret_cast<Value>(payload);
}

// A binding node, or a block fresh from the allocator that holds one.
static inline bool is_binding_node(const uint64_t* hdr) {
  uint64_t kind = header_kind(*hdr);
  uint64_t size = header_size(*hdr);
  if (kind == HT_ENVNODE) return size >= 24;
  return kind == HT_FREE && size == 24 && is_sym(hdr[1]);
}

// Marks the block whose payload starts at `address`, if there is one.
// Children are not followed.
static void gc_mark_untagged(const void* address) {
  uint64_t a = reinterpret_cast<uint64_t>(address);
  if (a < 8) return;
  if (uint64_t* hdr = header_at(a - 8)) mark_block(hdr);
}

// A payload address below 8 wraps around to an address no map covers.
static inline __attribute__((always_inline)) void push_value(Value v) {
  if (!is_heap_tag(v)) return;
  mark_header_at((v & ~TAG_MASK) - 8);
}

void gc_push_if_heap(Value v) { push_value(v); }

// Marks a chain of binding nodes and queues their symbols and values.
static void gc_mark_env(uint64_t address) {
  while (address >= 8 && !(address & 7)) {
    uint64_t* hdr = header_at(address - 8);
    if (!hdr || !is_binding_node(hdr) || (*hdr & 1)) return;
    set_mark(hdr);
    push_value(hdr[1]);
    push_value(hdr[2]);
    address = hdr[3];
  }
}

// A word that may refer to a block in any way: tagged or not, at the
// header, the payload start or inside the payload.
static inline void mark_conservative(uint64_t w) {
  if (w < map_lo || w >= map_hi) return;
  uint64_t* hdr = header_containing(w);
  if (!hdr || (*hdr & 1)) return;  // marked blocks have been taken already
  if (is_binding_node(hdr))
    gc_mark_env(reinterpret_cast<uint64_t>(hdr + 1));
  else
    mark_block(hdr);
}

namespace {
// The tracing's state, held in locals while the mark stack drains: the
// stack's depth and area, and the map that answered last. Handed back to
// the globals around a walk of a binding chain, which uses them.
struct Tracer {
  Value* area = mark_area;
  uint64_t depth = gc_mark_depth;
  const BlockMap* hit = map_hit;

  void save() const { gc_mark_depth = depth; }
  void load() {
    area = mark_area;
    depth = gc_mark_depth;
    hit = map_hit;
  }

  // push_value, on the locals.
  __attribute__((always_inline)) void operator()(Value v) {
    if (!is_heap_tag(v)) return;
    uint64_t a = (v & ~TAG_MASK) - 8;
    const BlockMap* m = hit;
    if (a - reinterpret_cast<uint64_t>(m->base) >= m->span) {
      m = map_of_other(a);
      if (!m) return;
      hit = m;
    }
    uint64_t* payload = mark_in_map(m, a);
    if (!payload) return;
    if (depth == mark_cap) {
      save();
      grow_mark_stack();
      area = mark_area;
    }
    area[depth++] = reinterpret_cast<Value>(payload);
  }
};
}  // namespace

void gc_mark_drain() {
  Tracer t;
  while (t.depth > 0) {
    uint64_t* p = untag(t.area[--t.depth]);
    uint64_t h = p[-1];
    if (header_kind(h) == HT_PAIR && header_size(h) >= 16) {
      t(p[0]);
      t(p[1]);
      continue;
    }
    object_children(p, header_kind(h), header_size(h) / 8, t, [&t](uint64_t address) {
      t.save();
      gc_mark_env(address);
      t.load();
    });
  }
  t.save();
  release_mark_stack();
}

// Every word from this routine's frame up to the top of the evaluator's
// stack; the callee-saved registers were stored into a frame above.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) static void scan_native_stack() {
  uint64_t from = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  const uint64_t* w = reinterpret_cast<const uint64_t*>((from + 7) & ~uint64_t{7});
  const uint64_t* top = reinterpret_cast<const uint64_t*>(stack_top);
  for (; w < top; w++) mark_conservative(*w);
}

namespace {
// How the marking takes each root (gc/roots.h).
struct RootMarker {
  void chain(const EnvNode* n) { gc_mark_env(reinterpret_cast<uint64_t>(n)); }
  void value(Value v) { gc_push_if_heap(v); }
  void object(const void* payload) { gc_mark_untagged(payload); }
  // A chain node outside the heap (an image's) ends its bucket's walk.
  bool chain_node(const SymChainNode* n) {
    uint64_t a = reinterpret_cast<uint64_t>(n);
    if (a < 8 || !header_at(a - 8)) return false;
    gc_mark_untagged(n);
    if (n->sym) gc_mark_untagged(n->sym);
    return true;
  }
  void text(const void* p) { mark_conservative(reinterpret_cast<uint64_t>(p)); }
  // Scanned after the native stack (scan_frame_stack).
  void frames(const Value* from, const Value* to) {
    frames_from = from;
    frames_to = to;
  }
  const Value* frames_from = nullptr;
  const Value* frames_to = nullptr;
};
}  // namespace

// The frame stack the evaluator keeps beside the native stack. It repeats a
// few words at every level of a recursion (the body running, the names
// bound): a word seen lately is not looked up again. A call of its own, made
// after the native stack's scan, so that what it keeps is not scanned.
[[gnu::noinline]] static void scan_frame_stack(const Value* from, const Value* to) {
  uint64_t seen[16] = {};
  for (const Value* w = from; w < to; w++) {
    uint64_t v = *w;
    if (v < map_lo || v >= map_hi) continue;
    uint64_t& slot = seen[(v >> 3) & 15];
    if (slot == v) continue;
    slot = v;
    mark_conservative(v);
  }
}

[[gnu::noinline]] static void mark_root_set() {
  RootMarker marker;
  gc_visit_roots(marker);
  scan_native_stack();
  scan_frame_stack(marker.frames_from, marker.frames_to);
}

void gc_mark_roots() {
  map_all_blocks();
  gc_mark_depth = 0;
  with_registers_on_stack(mark_root_set);
}

// ---------------------------------------------------------------------------
// Sweeping.

// A stretch of adjacent unmarked blocks of the chunk of map m, from `start`
// up to `end`, becomes one free block of kind HT_FREE.
static inline __attribute__((always_inline)) void free_stretch(const BlockMap& m, uint64_t* start, uint8_t* end, uint64_t& freed) {
  uint64_t size = static_cast<uint64_t>(end - reinterpret_cast<uint8_t*>(start)) - 8;
  *start = make_header(size, HT_FREE);
  gc_map_set(m.bits, m.base, start);
  if constexpr (GC_STRESS_EVERY > 0) {
    for (uint64_t k = 2; k <= size / 8; k++) start[k] = GC_POISON;
  }
  gc_free_push_swept(start);
  freed += size;
}

// Where the sweep of chunk i stops: where the walk of the marking stopped,
// or, when the cursor has moved back since (an arena given back), at the
// block that reaches the cursor.
static uint8_t* sweep_end(int i) {
  const BlockMap& m = block_maps[i];
  uint8_t* used = chunk_used_end(i);
  if (used >= m.end) return m.end;
  uint64_t* hdr = header_containing(reinterpret_cast<uint64_t>(used));
  return hdr ? reinterpret_cast<uint8_t*>(hdr) : m.base;
}

// Stress builds: what a walk of every block up to each chunk's sweep end
// finds before the sweep, to hold the sweep's figures against: the payload
// bytes of marked blocks, and the payload bytes that the stretches of
// unmarked blocks make as free blocks. Ends the process when a block's mark
// bit and its bit in the mark bitmap disagree, or the blocks do not tile.
static void walk_marked(uint64_t& live, uint64_t& freed) {
  live = freed = 0;
  for (int i = 0; i < gc_chunk_count; i++) {
    const BlockMap& m = block_maps[i];
    uint8_t* end = sweep_end(i);
    uint8_t* stretch = nullptr;
    uint8_t* p = m.base;
    while (p < end) {
      uint64_t h = *reinterpret_cast<uint64_t*>(p);
      uint64_t idx = static_cast<uint64_t>(p - m.base) >> 3;
      if ((h & 1) != (m.marks[idx >> 6] >> (idx & 63) & 1))
        die_error("gc_sweep", "mark bitmap disagrees with a header");
      if (h & 1) {
        if (stretch) freed += static_cast<uint64_t>(p - stretch) - 8;
        stretch = nullptr;
        live += header_size(h);
      } else if (!stretch) {
        stretch = p;
      }
      p += 8 + header_size(h);
    }
    if (p != end) die_error("gc_sweep", "blocks do not tile the chunk");
    if (stretch) freed += static_cast<uint64_t>(p - stretch) - 8;
  }
}

// Gives back the own chunks the sweep found dead, and closes up the block
// maps as the chunk table closes up.
static void release_dead_chunks(const bool* dead) {
  int kept = 0;
  for (int i = 0; i < gc_chunk_count; i++) {
    if (dead[i]) {
      block_maps[i] = BlockMap{};
      continue;
    }
    if (kept != i) {
      block_maps[kept] = block_maps[i];
      block_maps[i] = BlockMap{};
    }
    kept++;
  }
  block_map_count = kept;
  map_last = map_before = 0;
  map_hit = &block_maps[0];
  gc_release_own_chunks(dead);
}

// Runs after a marking: every block it marked has its bit in the chunk's
// mark bitmap, and the blocks between two marked ones, all unmarked, become
// one free block. Each word of the map of starts is rewritten from the marks
// (the stretches' starts added as they are freed), and the marks cleared.
void gc_sweep() {
  forget_unmarked();  // what remembers an address about to be freed forgets it
  gc_free_reset();
  uint64_t live = 0;
  [[maybe_unused]] uint64_t freed = 0;
  [[maybe_unused]] uint64_t walked_live = 0, walked_freed = 0;
  if constexpr (GC_STRESS_EVERY > 0) walk_marked(walked_live, walked_freed);
  static bool dead[GC_CHUNK_TABLE_CAP];  // own chunks whose object is freed
  bool any_dead = false;
  [[maybe_unused]] uint64_t released = 0;
  for (int i = 0; i < gc_chunk_count; i++) {
    const BlockMap& m = block_maps[i];
    uint8_t* end = sweep_end(i);
    uint8_t* free_from = m.base;  // end of the last marked block passed
    uint64_t end_word = static_cast<uint64_t>(end - m.base) >> 3;  // words below end
    uint64_t words = (end_word + 63) >> 6;
    // Only blocks below the sweep's end count, in the last bitmap word too.
    uint64_t last_mask = end_word & 63 ? (uint64_t{1} << (end_word & 63)) - 1 : ~uint64_t{0};
    for (uint64_t w = 0; w < words; w++) {
      uint64_t marked = m.marks[w] & (w + 1 == words ? last_mask : ~uint64_t{0});
      m.marks[w] = 0;
      m.bits[w] = marked;
      uint8_t* word_base = m.base + (w << 9);
      for (uint64_t bits = marked; bits; bits &= bits - 1) {
        uint8_t* p = word_base + static_cast<uint64_t>(__builtin_ctzll(bits)) * 8;
        uint64_t* hdr = reinterpret_cast<uint64_t*>(p);
        uint64_t h = *hdr;
        if (p > free_from) free_stretch(m, reinterpret_cast<uint64_t*>(free_from), p, freed);
        *hdr = h & ~uint64_t{1};
        live += header_size(h);
        free_from = p + 8 + header_size(h);
      }
    }
    // Past the sweep's end (a cursor moved back since the marking) nothing starts.
    gc_map_clear_range(m.bits, m.base, end, m.end > end ? m.end : end);
    gc_map_clear_range(m.marks, m.base, end, m.end > end ? m.end : end);
    dead[i] = gc_chunk_own[i] && free_from == m.base && end > m.base;
    if (dead[i]) {
      any_dead = true;
      released += static_cast<uint64_t>(end - m.base) - 8;
    } else if (end > free_from) {
      free_stretch(m, reinterpret_cast<uint64_t*>(free_from), end, freed);
    }
  }
  gc_free_swept();
  if constexpr (GC_STRESS_EVERY > 0) {
    gc_free_check(true);
    uint64_t listed = 0;
    gc_free_for_each([&](const uint64_t* h) { listed += header_size(*h); });
    if (listed != freed) die_error("gc_sweep", "free lists disagree with the blocks swept");
    if (live != walked_live || freed + released != walked_freed)
      die_error("gc_sweep", "sweep disagrees with a walk of the blocks");
  }
  if (any_dead) release_dead_chunks(dead);
  gc_live_bytes = live;
  gc_object_bytes = live;
  // What was an object when the marking began and is not marked now is freed.
  if (map_in_use_bytes > live) gc_reclaimed_bytes += map_in_use_bytes - live;
  env_cache_clear();
}

// ---------------------------------------------------------------------------
// Collections.

void gc_collect() {
  arena_active = false;
  gc_mark_roots();
  gc_mark_drain();
  gc_sweep();
  gc_collections++;
  // The frames of the marking and the sweep held the heap's bounds and the
  // addresses of blocks (the cursor among them, where an arena may open
  // next). Frames made later over them need not overwrite every word, and a
  // later stack scan would take what they left for references.
  stack_clear_below();
}

// Counts an allocation of a stress build and collects at every Nth.
static void gc_stress_tick();

// The allocator, a floor below, collects through its hooks.
[[maybe_unused]] static const bool allocator_collects =
    (heap_collect_hook = gc_collect, heap_stress_hook = gc_stress_tick, true);

// A stress build collects at every GC_STRESS_EVERY-th allocation while the
// heap and the stack are small. A collection costs time in proportion to the
// heap and the stack it walks, so on larger ones the interval grows to one
// allocation for every KiB walked, which keeps a stress run's cost in
// proportion to its allocations.
static void gc_stress_tick() {
  if constexpr (GC_STRESS_EVERY > 0) {
    static uint64_t allocations, interval = GC_STRESS_EVERY;
    if (arena_active || ++allocations < interval) return;
    allocations = 0;
    uint64_t collections = gc_collections, live = gc_live_bytes;
    gc_collect();
    gc_collections = collections;
    gc_live_bytes = live;
    uint64_t walked =
        static_cast<uint64_t>(stack_top - static_cast<uint8_t*>(__builtin_frame_address(0)));
    for (int i = 0; i < gc_chunk_count; i++)
      walked += static_cast<uint64_t>(chunk_used_end(i) - gc_chunk_base[i]);
    interval = walked / 1024 > GC_STRESS_EVERY ? walked / 1024 : GC_STRESS_EVERY;
  }
}

Value bi_gc_collect(Value) {
  gc_collect();
  return VAL_VOID;
}

Value bi_gc_stats(Value) { return make_pair(make_int(gc_collections), make_int(gc_live_bytes)); }
#endif
