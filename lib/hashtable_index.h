#pragma once
// The lookup index of hash tables and hash sets: beside a table's bucket
// lists, outside the heap, where the item of every key lies (found by a hash
// of the key's content), and for each bucket cell the cell before it and for
// each bucket its last cell, so that a key is found, added at either end of
// its bucket or taken out without a walk. It only ever speeds up an
// operation: the bucket lists stay the table's storage, no heap word points
// into an index, and an index that is dropped is built again from the
// buckets.

#include <cstdint>

#include "core/keyed_vectors.h"
#include "core/value.h"

// A lookup builds the index of a table that holds at least this many keys;
// a delete that leaves fewer than HT_INDEX_KEEP_KEYS drops it again, so a
// table with fewer has none and its operations look for none.
inline constexpr uint64_t HT_INDEX_MIN_KEYS = 64;
inline constexpr uint64_t HT_INDEX_KEEP_KEYS = 32;

// What a lookup gives for a key the index does not hold: no value is a pair
// at address 0.
inline constexpr Value HT_INDEX_NONE = TAG_PAIR;

// One item: open addressing with linear probing on the index hash.
struct IndexSlot {
  uint64_t hash;    // the key's index hash
  Value item;       // entry pair or set key; HT_INDEX_NONE when the slot is empty
  Value cell;       // the bucket cell whose car is the item (tables only)
  uint64_t bucket;  // the key's bucket, with HT_SLOT_EXACT for an exact key
};
inline constexpr uint64_t HT_SLOT_EXACT = 1 << 8;  // the key is equal only to its own word

// Bucket cell -> the cell before it in its bucket list (0 for the first).
struct LinkSlot {
  Value cell;  // 0 when the slot is empty
  Value prev;
};

// The index of one table or set.
struct HtIndex {
  uint64_t table;       // payload address of the table
  bool is_set;          // items are keys, not entry pairs; no links are kept
  bool broken;          // memory ran out while it was changed: drop it
  uint64_t used;        // slots holding an item
  uint64_t mask;        // capacity - 1; the capacity is a power of two
  IndexSlot* slots;     // capacity slots, at most 3 in 4 in use
  bool linked;          // links kept: from the first delete on (tables only)
  uint64_t links_used;  // link slots in use
  uint64_t links_mask;  // capacity - 1, or 0 before the first link
  LinkSlot* links;
  uint64_t vector_keys;   // items whose key is a vector, hashed by its elements
  uint64_t vector_epoch;  // ht_vector_epoch when those hashes were taken
  Value tails[HT_NBUCKETS];  // the last cell of each bucket list, 0 when empty
};

extern uint64_t ht_index_last_table;  // payload address of the table looked up last, or 0
extern HtIndex* ht_index_last;        // and its index

// The index of the table or set whose payload is at `table`, or null.
HtIndex* ht_index_get_slow(uint64_t table);
// The index of the table or set at `t`, or null when it has none.
inline HtIndex* ht_index_get(Value t) {
  uint64_t table = t & ~TAG_MASK;
  return table == ht_index_last_table ? ht_index_last : ht_index_get_slow(table);
}
// A new, empty index for `t` (a set when `is_set`), or null when no memory
// could be had. The caller fills it with ht_index_add and ht_link_set.
HtIndex* ht_index_create(Value t, bool is_set);
// The slot where the probe for `hash` begins. Fibonacci hashing: the high
// bits of the product spread keys that differ only in their low bits, such
// as consecutive fixnums or heap addresses.
inline uint64_t ht_index_home(uint64_t hash, uint64_t mask) {
  return (hash * 0x9e3779b97f4a7c15u >> 32) & mask;
}
// Calls f on every slot whose hash is `hash`, in probe order.
template <typename F>
inline void ht_index_each(const HtIndex* ix, uint64_t hash, F&& f) {
  for (uint64_t i = ht_index_home(hash, ix->mask);; i = (i + 1) & ix->mask) {
    const IndexSlot& s = ix->slots[i];
    if (s.item == HT_INDEX_NONE) return;
    if (s.hash == hash) f(s);
  }
}
// Records an item under its key's hash; `vector_key` counts it among the
// items whose hash follows a vector's elements. Marks the index broken when
// it cannot grow.
void ht_index_add(HtIndex* ix, uint64_t hash, uint64_t bucket, Value item, Value cell,
                  bool vector_key);
// Forgets the slot holding `item`, which was recorded under `hash`.
void ht_index_remove(HtIndex* ix, uint64_t hash, Value item, bool vector_key);

// The cell before `cell` in its bucket, 0 for the first.
Value ht_link_prev(const HtIndex* ix, Value cell);
// Records (or changes) the cell before `cell`, and from then on the index is
// linked: every cell must then have its link. Marks the index broken when it
// cannot grow.
void ht_link_set(HtIndex* ix, Value cell, Value prev);
// Forgets `cell`, taken out of its bucket.
void ht_link_erase(HtIndex* ix, Value cell);

// Drops the index of `t`, if it has one.
void ht_index_drop(Value t);

// The collector, with the marks of a collection or an arena test set: drops
// the index of every table whose block is not marked, since it is freed.
void ht_index_drop_unmarked();
// Drops the index of every table whose payload lies in [lo, hi): memory
// that heap-restore gives up.
void ht_index_drop_range(const void* lo, const void* hi);
// Drops every index: the heap has been replaced or reloaded.
void ht_index_drop_all();

// Vectors are keys whose content can change: the set of the vectors that
// are keys, and the mark a write into one of them leaves, are in
// core/keyed_vectors.h.
