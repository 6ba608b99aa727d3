// Heap snapshots: the token is the allocation cursor itself, and a restore
// gives up everything above it in the current chunk or region at once.
//
// Objects never move, so what a restore gives up is exactly the stretch from
// the token to heap_ptr. The restore is refused (it does nothing) for a token
// outside the current chunk or region or (with the collector) inside a
// block, and when that stretch still holds something the interpreter keeps:
// a node of the global environment or of the macro list, an interned symbol
// or a chain node of the symbol table, or any object these reach. Finding
// out costs one walk of what they reach, by the tags of the values, each
// object once, allocating nothing on the heap.
//
// Only tokens that heap-snapshot gave in the current chunk or region are
// taken: each one given is noted in a bitmap of the chunk's words, and a
// restore forgets the notes above the cursor it sets, since the memory there
// will hold other objects. Any other token inside the chunk (one made up by
// arithmetic, or one given before a restore to a lower token) could fall in
// the middle of a live object; the restore refuses it and gives #f.
//
// What running code holds is found by a conservative look at the native
// stack, as the collector makes, from heap-restore up to the frame of the
// outermost top-level evaluation in progress (the stretch of the stack that
// running code owns; the reader loops above it hold only the datum they are
// evaluating), and at the frame stack. A word that points into the stretch
// counts, except those that point at heap-restore's own argument list and
// the token itself where no object can begin at it. A word that may refer
// to an object below the stretch is walked from as well, since that object
// may have been changed or made after the snapshot (from a free block, with
// the collector) to refer into it; such a walk trusts nothing it reads and
// reads only inside the mapped chunk or region of each object. When
// anything counts, the restore is refused; so a restore only ever changes
// how much memory is in use, never what the program computes, and, as with
// the collector, a stale copy of an object left in a frame keeps memory
// rather than risking a read of it.
//
// A top-level form that is a call of heap-restore itself is done once the
// call is made: nothing of it runs afterwards, so the datum and whatever its
// arguments made may go, and it restores without looking at the stack
// (heap_restore_toplevel).
#include "gc/snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "build/config.h"
#include "core/args.h"
#include "core/env.h"
#include "core/heap.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "gc/forget_list.h"
#include "gc/roots.h"

void AddressSet::reset(uintptr_t lo, uintptr_t hi) {
  for (size_t w : touched_) bits_[w] = 0;
  touched_.clear();
  if (count_) std::fill(slots_.begin(), slots_.end(), 0);
  count_ = 0;
  lo_ = lo;
  hi_ = hi > lo ? hi : lo;
  size_t words = (hi_ - lo_) / 8 / 64 + 1;
  if (bits_.size() < words) bits_.resize(words, 0);
}

bool AddressSet::insert(uint64_t address) {
  if (address < lo_ || address >= hi_) return insert_hashed(address);
  uint64_t i = (address - lo_) / 8;
  uint64_t& word = bits_[i / 64];
  uint64_t bit = uint64_t{1} << (i % 64);
  if (word & bit) return false;
  if (word == 0) touched_.push_back(i / 64);
  word |= bit;
  return true;
}

bool AddressSet::insert_hashed(uint64_t address) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  size_t mask = slots_.size() - 1;
  uint64_t h = (address >> 3) * 0x9E3779B97F4A7C15ull;
  for (size_t i = static_cast<size_t>(h ^ (h >> 31)) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == address) return false;
    if (slots_[i] == 0) {
      slots_[i] = address;
      count_++;
      return true;
    }
  }
}

void AddressSet::grow() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(std::max<size_t>(1024, old.size() * 2), 0);
  count_ = 0;
  for (uint64_t a : old)
    if (a) insert_hashed(a);
}

namespace {

// An object met by the walk: its payload and what it is, the tag of a value
// that points to it, or WALK_ENVNODE for a binding node (reached through an
// untagged address; no value with tag 0 points into the heap).
struct WalkItem {
  uint64_t* payload;
  uint64_t kind;
  bool trusted;  // reached from a root: a whole object of that kind
};
constexpr uint64_t WALK_ENVNODE = TAG_INT;
constexpr ptrdiff_t DENSE_SPAN_MAX = ptrdiff_t{1} << 30;  // 1 GiB of heap: a 16 MiB bitmap

// Walks what the roots reach, then what the words running code holds may
// reach, and reports whether any of it lies in [lo, hi).
class ReleaseCheck {
 public:
  // [dense_lo, dense_hi) is where most objects are expected.
  ReleaseCheck(const uint8_t* lo, const uint8_t* hi, const uint8_t* dense_lo,
               const uint8_t* dense_hi)
      : lo_(lo), hi_(hi) {
    seen_.reset(reinterpret_cast<uintptr_t>(dense_lo), reinterpret_cast<uintptr_t>(dense_hi));
    todo_.clear();
  }
  // Whether the roots reach any of several stretches besides [lo, hi).
  void also(const uint8_t* lo, const uint8_t* hi) { more_.push_back({lo, hi}); }

  bool roots_reach_range() {
    gc_visit_roots(*this);
    drain();
    return hit_;
  }

  // A word of running code that lies outside the stretch and may refer to
  // an object: by its tag, or, untagged, as a binding node (the only object
  // that running code holds by its bare address).
  void held_word(uint64_t word) {
    uint64_t tag = tag_of(word);
    if (tag == TAG_BUILTIN || tag == TAG_SPECIAL) return;
    uint64_t* p = reinterpret_cast<uint64_t*>(word & ~TAG_MASK);
    if (!p || !heap_mapping_end(p)) return;
    push(p, tag == TAG_INT ? WALK_ENVNODE : tag, false);
  }
  bool held_reach_range() {
    drain();
    return hit_;
  }

  // How the check takes each root (gc/roots.h).
  void chain(EnvNode* n) { push_node(n, true); }
  void value(Value v) { push_value(v, true); }
  void object(const void* payload) { hit_ = hit_ || inside(payload); }
  bool chain_node(const SymChainNode* n) {
    hit_ = hit_ || inside(n);
    return !hit_;
  }
  void text(const void* p) { hit_ = hit_ || inside(p); }
  // Running code's, looked at with the native stack (stack_words_reach).
  void frames(const Value* from, const Value* to) {
    frames_from_ = from;
    frames_to_ = to;
  }
  const Value* frames_from() const { return frames_from_; }
  const Value* frames_to() const { return frames_to_; }

 private:
  bool inside(const void* p) const {
    if (p >= lo_ && p < hi_) return true;
    for (const auto& [lo, hi] : more_)
      if (p >= lo && p < hi) return true;
    return false;
  }

  void drain() {
    while (!hit_ && !todo_.empty()) {
      WalkItem item = todo_.back();
      todo_.pop_back();
      visit(item);
    }
  }

  void push(uint64_t* payload, uint64_t kind, bool trusted) {
    if (!payload || hit_) return;
    if (inside(payload)) {
      hit_ = true;
      return;
    }
    if (!trusted && (reinterpret_cast<uint64_t>(payload) % 8 != 0 || !heap_mapping_end(payload)))
      return;
    if (seen_.insert(reinterpret_cast<uint64_t>(payload)))
      todo_.push_back({payload, kind, trusted});
  }
  void push_value(Value v, bool trusted) {
    if (is_heap_tag(v)) push(untag(v), tag_of(v), trusted);
  }
  void push_node(EnvNode* n, bool trusted) {
    push(reinterpret_cast<uint64_t*>(n), WALK_ENVNODE, trusted);
  }

  // No header bounds an object here: its own words say how far it reaches.
  // An object only a held word led to is read no further than its mapping,
  // nor past the token when it begins below it: no object made before the
  // snapshot reaches into the stretch, and the words there are the newer
  // objects', not its own.
  void visit(WalkItem item) {
    uint64_t words = UINT64_MAX;
    if (!item.trusted) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(item.payload);
      const uint8_t* end = heap_mapping_end(p);
      if (p < lo_ && end > lo_) end = lo_;
      words = static_cast<uint64_t>(end - p) / 8;
      if (item.kind == TAG_VECTOR && words < 1) return;
    }
    uint64_t kind =
        item.kind == WALK_ENVNODE ? HT_ENVNODE : object_kind_of(tag_ptr(item.payload, item.kind));
    // With the collector a held word that refers to an object has its
    // block's header just below: of the same kind (so a free block, whose
    // words are stale, is not taken for one), and no larger than its block.
    if (BUILD_GC && !item.trusted) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(item.payload);
      if (heap_mapping_end(p - 8) != heap_mapping_end(p)) return;
      uint64_t h = item.payload[-1];
      if (header_kind(h) != kind || header_size(h) / 8 > words) return;
      words = header_size(h) / 8;
    }
    bool trusted = item.trusted;
    object_children(
        item.payload, kind, words, [this, trusted](Value v) { push_value(v, trusted); },
        [this, trusted](uint64_t chain) {
          push_node(reinterpret_cast<EnvNode*>(chain), trusted);
        });
  }

  const uint8_t* lo_;
  const uint8_t* hi_;
  std::vector<std::pair<const uint8_t*, const uint8_t*>> more_;
  bool hit_ = false;
  const Value* frames_from_ = nullptr;  // the frame stack in use, as gc_visit_roots gave it
  const Value* frames_to_ = nullptr;
  static inline AddressSet seen_;             // objects already queued
  static inline std::vector<WalkItem> todo_;  // objects still to look into
};

// What the look at the native stack leaves out: the words that point into
// [own_lo, own_hi) (heap-restore's argument list), and the token word itself
// when `token_is_pointer` is false.
struct StackLook {
  uint64_t lo, hi;          // the stretch a restore gives up
  uint64_t own_lo, own_hi;  // heap-restore's own argument list
  bool token_is_pointer;    // an object may begin at the token
};

// Every word from this routine's frame up to `top`, then the frame stack:
// true at once for a word that points into the stretch; a word that may
// refer to an object elsewhere goes to `check`. The callee-saved registers
// were stored into a frame above.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) bool stack_words_reach(
    const StackLook& k, const uint8_t* top, ReleaseCheck& check) {
  uint64_t from = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  const uint64_t* w = reinterpret_cast<const uint64_t*>((from + 7) & ~uint64_t{7});
  const uint64_t* end = reinterpret_cast<const uint64_t*>(top);
  const uint8_t *span_lo, *span_hi;
  heap_span(span_lo, span_hi);
  uint64_t heap_lo = reinterpret_cast<uint64_t>(span_lo);
  uint64_t heap_hi = reinterpret_cast<uint64_t>(span_hi);
  auto reaches = [&](uint64_t word) {
    uint64_t a = word & ~uint64_t{7};
    if (a < heap_lo || a >= heap_hi || (a >= k.own_lo && a < k.own_hi)) return false;
    if (a < k.lo || a >= k.hi) {
      check.held_word(word);
      return false;
    }
    return word != k.lo || k.token_is_pointer;
  };
  for (; w < end; w++)
    if (reaches(*w)) return true;
  // The frame stack holds words of running code too.
  for (const Value* f = check.frames_from(); f < check.frames_to(); f++)
    if (reaches(*f)) return true;
  return false;
}

// True when running code may still hold something in the stretch.
bool running_code_holds(const StackLook& k, ReleaseCheck& check) {
  const uint8_t* top = stack_toplevel_frame ? stack_toplevel_frame : stack_top;
  bool held = false;
  with_registers_on_stack([&] { held = stack_words_reach(k, top, check); });
  return held || check.held_reach_range();
}

// The tokens given in the current chunk or region: one bit per word from
// its base up to its limit.
uint8_t* given_base;      // the chunk or region they were given in, or null
uint64_t* given_bits;     // calloc'd, so that untouched pages cost nothing
uint64_t given_word_count;  // words of given_bits

uint64_t given_index(const uint8_t* mark) { return static_cast<uint64_t>(mark - given_base) / 8; }

void note_given(uint8_t* mark) {
  uint8_t* base = heap_current_base();
  if (base != given_base) {
    free(given_bits);
    given_word_count = static_cast<uint64_t>(heap_limit - base) / 8 / 64 + 1;
    given_bits = static_cast<uint64_t*>(calloc(given_word_count, 8));
    if (!given_bits) die_oom();
    given_base = base;
  }
  uint64_t i = given_index(mark);
  given_bits[i / 64] |= uint64_t{1} << (i % 64);
}

bool was_given(const uint8_t* mark) {
  if (!given_bits || mark < given_base || given_base != heap_current_base()) return false;
  uint64_t i = given_index(mark);
  return i / 64 < given_word_count && (given_bits[i / 64] >> (i % 64) & 1);
}

// Forgets the tokens in (mark, end]: the memory there is given back.
void forget_given_above(const uint8_t* mark, const uint8_t* end) {
  uint64_t from = given_index(mark) + 1, to = given_index(end) + 1;
  if (to > given_word_count * 64) to = given_word_count * 64;
  for (uint64_t i = from; i < to;) {
    if (i % 64 == 0 && to - i >= 64) {
      given_bits[i / 64] = 0;
      i += 64;
    } else {
      given_bits[i / 64] &= ~(uint64_t{1} << (i % 64));
      i++;
    }
  }
}

}  // namespace

Value bi_heap_snapshot(Value) {
  note_given(heap_ptr);
  return tag_ptr(heap_ptr, TAG_INT);
}

static Value restore(Value args, bool look_at_stack) {
  Value own = args;
  Value token = arg_pop(args, "heap-restore");
  if (!is_int(token)) die_error_value("heap-restore", "not an integer", token);
  uint8_t* mark = reinterpret_cast<uint8_t*>(untag(token));
  uint8_t* chunk_base = heap_current_base();
  if (mark < heap_base || mark < chunk_base || mark >= heap_ptr) return VAL_VOID;
  if (!was_given(mark)) return VAL_FALSE;
  if (!heap_cursor_may_return(mark)) return VAL_VOID;
  // Most objects lie in the heap's span, when it is small enough for a
  // bitmap of its words, and otherwise in the stretch below the token.
  const uint8_t* dense_lo = chunk_base;
  const uint8_t* dense_hi = mark;
  const uint8_t *span_lo, *span_hi;
  heap_span(span_lo, span_hi);
  if (span_hi - span_lo <= DENSE_SPAN_MAX) {
    dense_lo = span_lo;
    dense_hi = span_hi;
  }
  ReleaseCheck check(mark, heap_ptr, dense_lo, dense_hi);
  if (check.roots_reach_range()) return VAL_VOID;
  // With the collector a block's payload lies 8 bytes above its header, so
  // no object begins at a token. In the lite build one may; the running code
  // holds objects by their tagged values, and only binding nodes by their
  // bare address, so the token word counts when the object there may be a
  // binding node (its first word is a symbol).
  uint64_t own_lo = reinterpret_cast<uint64_t>(untag(own));
  bool token_is_pointer = !BUILD_GC && is_sym(*reinterpret_cast<const Value*>(mark));
  StackLook look{reinterpret_cast<uint64_t>(mark), reinterpret_cast<uint64_t>(heap_ptr), own_lo,
                 own_lo + 16, token_is_pointer};
  if (look_at_stack && running_code_holds(look, check)) return VAL_VOID;
  forget_given_above(mark, heap_ptr);
  forget_range(mark, heap_ptr);
  heap_cursor_return(mark);
  env_cache_clear();
  return VAL_VOID;
}

Value bi_heap_restore(Value args) { return restore(args, true); }

void heap_give_back_unreached() {
  if constexpr (!BUILD_GC) {
    uint64_t n = heap_left_total();
    if (n == 0) return;
    // Running code holds nothing here, so only what the interpreter keeps
    // counts; a walk that goes out of the heap's span is none the worse.
    HeapRegionSpan first = heap_left_at(0);
    ReleaseCheck check(first.base, first.base + first.length, heap_current_base(), heap_limit);
    for (uint64_t i = 1; i < n; i++) {
      HeapRegionSpan r = heap_left_at(i);
      check.also(r.base, r.base + r.length);
    }
    if (check.roots_reach_range()) {
      heap_keep_left();
      return;
    }
    for (uint64_t i = 0; i < n; i++) {
      HeapRegionSpan r = heap_left_at(i);
      forget_range(r.base, r.base + r.length);
    }
    free(given_bits);
    given_bits = nullptr;
    given_base = nullptr;
    heap_give_back_left();
    env_cache_clear();
  }
}

Value heap_restore_toplevel(Value args) { return restore(args, false); }
