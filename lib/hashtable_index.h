#pragma once
// The lookup index of hash tables and hash sets: beside a table's bucket
// lists, outside the heap, where the entry of each key lies whose comparison
// cannot change (every key but a pair or a vector). It only ever speeds up a
// lookup: the bucket lists stay the table's storage, no heap word points into
// an index, and an index that is dropped is built again from the buckets.

#include <cstdint>

#include "core/value.h"

// A lookup builds the index of a table that holds at least this many keys;
// a delete that leaves fewer than HT_INDEX_KEEP_KEYS drops it again, so a
// table with fewer has none and its operations look for none.
inline constexpr uint64_t HT_INDEX_MIN_KEYS = 64;
inline constexpr uint64_t HT_INDEX_KEEP_KEYS = 32;

// What a lookup gives for a key the index does not hold: no value is a pair
// at address 0.
inline constexpr Value HT_INDEX_NONE = TAG_PAIR;

// One slot of an index: open addressing with linear probing.
struct IndexSlot {
  uint64_t hash;  // the key's bucket hash (hash_value)
  Value item;     // entry pair or set key; HT_INDEX_NONE when the slot is empty
};

// The index of one table or set.
struct HtIndex {
  uint64_t table;    // payload address of the table
  bool is_set;       // items are keys, not entry pairs
  uint64_t used;     // slots holding an item
  uint64_t mask;     // capacity - 1; the capacity is a power of two
  IndexSlot* slots;  // capacity slots, at most 3 in 4 in use
};

extern uint64_t ht_index_last_table;  // payload address of the table looked up last, or 0
extern HtIndex* ht_index_last;        // and its index

// True for a key the index can hold: equal? matches it only with the same
// word, or (a string, whose bytes never change) with the same bytes. Pairs
// and vectors can change after they were stored, and equal? looks inside.
inline bool ht_index_key_ok(Value key) {
  if (is_pair(key)) return false;
  return !is_tagged_vector(key) || vec_word0(key) < 0;
}

// The index of the table or set whose payload is at `table`, or null.
HtIndex* ht_index_get_slow(uint64_t table);
// The index of the table or set at `t`, or null when it has none.
inline HtIndex* ht_index_get(Value t) {
  uint64_t table = t & ~TAG_MASK;
  return table == ht_index_last_table ? ht_index_last : ht_index_get_slow(table);
}
// A new, empty index for `t` (a set when `is_set`), or null when no memory
// could be had. The caller fills it with ht_index_add.
HtIndex* ht_index_create(Value t, bool is_set);
// The slot where the probe for `hash` begins. Fibonacci hashing: the high
// bits of the product spread keys that differ only in their low bits, such
// as consecutive fixnums or heap addresses.
inline uint64_t ht_index_home(uint64_t hash, uint64_t mask) {
  return (hash * 0x9e3779b97f4a7c15u >> 32) & mask;
}
// True when two strings (one of them possibly not a string) have the same bytes.
bool ht_index_same_string(Value stored, Value key);
// The item stored under `key`, whose bucket hash is `hash`: the entry pair
// of a table, the stored key of a set; HT_INDEX_NONE when there is none.
inline Value ht_index_find(const HtIndex* ix, Value key, uint64_t hash) {
  for (uint64_t i = ht_index_home(hash, ix->mask);; i = (i + 1) & ix->mask) {
    const IndexSlot& s = ix->slots[i];
    if (s.item == HT_INDEX_NONE) return HT_INDEX_NONE;
    if (s.hash != hash) continue;
    Value stored = ix->is_set ? s.item : car(s.item);
    if (stored == key || (is_string(key) && ht_index_same_string(stored, key))) return s.item;
  }
}
// Records `item` (an entry pair or a set's key) under its key's hash. An
// index that cannot grow is dropped, which is always correct; false then.
bool ht_index_add(HtIndex* ix, uint64_t hash, Value item);
// Forgets the item stored under `key`, if any.
void ht_index_remove(HtIndex* ix, Value key, uint64_t hash);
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
