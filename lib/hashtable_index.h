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

struct HtIndex;

// True for a key the index can hold: equal? matches it only with the same
// word, or (a string, whose bytes never change) with the same bytes. Pairs
// and vectors can change after they were stored, and equal? looks inside.
inline bool ht_index_key_ok(Value key) {
  if (is_pair(key)) return false;
  return !is_tagged_vector(key) || vec_word0(key) < 0;
}

// The index of the table or set at `t`, or null when it has none.
HtIndex* ht_index_get(Value t);
// A new, empty index for `t` (a set when `is_set`), or null when no memory
// could be had. The caller fills it with ht_index_add.
HtIndex* ht_index_create(Value t, bool is_set);
// The item stored under `key`, whose bucket hash is `hash`: the entry pair
// of a table, the stored key of a set; HT_INDEX_NONE when there is none.
Value ht_index_find(HtIndex* ix, Value key, uint64_t hash);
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
