// The lookup index of hash tables and hash sets: one open-addressing table of
// (hash, item) slots per indexed table, and a registry that finds a table's
// index from the table's address. Both live in memory of their own (malloc),
// so the collector never sees them and they keep nothing alive.
//
// An index holds exactly the items of its table whose keys it can hold, the
// first of each key in bucket order; hashtable.cpp keeps it so under every
// change it makes to the buckets. Everything else that can change or free a
// table's memory drops the index instead: the collector for a table it frees
// (arena resets included), heap-restore for the memory it gives up, and the
// resumes that replace or reload the heap.
#include "lib/hashtable_index.h"

#include <cstdlib>
#include <cstring>

#include "core/heap.h"

// Slots are grown to keep at most 3 in 4 in use.
static constexpr uint64_t INDEX_MIN_CAPACITY = 128;
static constexpr uint64_t REGISTRY_MIN_CAPACITY = 16;

// The registry: HtIndex pointers by table address, null where empty.
static HtIndex** registry;
static uint64_t registry_mask;  // capacity - 1, or 0 before the first index
static uint64_t registry_used;
uint64_t ht_index_last_table;
HtIndex* ht_index_last;

static inline uint64_t slot_of(uint64_t h, uint64_t mask) { return ht_index_home(h, mask); }

static inline Value item_key(const HtIndex* ix, Value item) {
  return ix->is_set ? item : car(item);
}

bool ht_index_same_string(Value stored, Value key) {
  if (!is_string(key) || !is_string(stored)) return false;
  uint64_t n = str_len(key);
  return str_len(stored) == n && (n == 0 || memcmp(str_bytes(stored), str_bytes(key), n) == 0);
}

// The comparison equal? makes between two keys the index can hold.
static inline bool same_key(Value stored, Value key) {
  return stored == key || ht_index_same_string(stored, key);
}

static IndexSlot* new_slots(uint64_t capacity) {
  auto* s = static_cast<IndexSlot*>(malloc(capacity * sizeof(IndexSlot)));
  if (!s) return nullptr;
  for (uint64_t i = 0; i < capacity; i++) s[i] = {0, HT_INDEX_NONE};
  return s;
}

// ---------------------------------------------------------------------------
// The registry.

static inline uint64_t registry_slot(uint64_t table) {
  return ht_index_home(table >> 3, registry_mask);
}

static void registry_put(HtIndex* ix) {
  uint64_t i = registry_slot(ix->table);
  while (registry[i]) i = (i + 1) & registry_mask;
  registry[i] = ix;
  registry_used++;
}

// Makes room for one more entry; false when no memory could be had.
static bool registry_reserve() {
  uint64_t cap = registry ? registry_mask + 1 : 0;
  if (registry && (registry_used + 1) * 4 <= cap * 3) return true;
  uint64_t grown = cap ? cap * 2 : REGISTRY_MIN_CAPACITY;
  auto** fresh = static_cast<HtIndex**>(calloc(grown, sizeof(HtIndex*)));
  if (!fresh) return false;
  HtIndex** old = registry;
  registry = fresh;
  registry_mask = grown - 1;
  registry_used = 0;
  for (uint64_t i = 0; i < cap; i++)
    if (old[i]) registry_put(old[i]);
  free(old);
  return true;
}

// Removes the entry at slot i, moving later entries of its probe run back
// so that every entry stays reachable from its home slot.
static void registry_erase_at(uint64_t i) {
  registry[i] = nullptr;
  registry_used--;
  for (uint64_t j = (i + 1) & registry_mask; registry[j]; j = (j + 1) & registry_mask) {
    uint64_t home = registry_slot(registry[j]->table);
    // Move j into the hole at i unless its home lies cyclically in (i, j].
    if (((j - home) & registry_mask) >= ((j - i) & registry_mask)) {
      registry[i] = registry[j];
      registry[j] = nullptr;
      i = j;
    }
  }
}

static void index_free(HtIndex* ix) {
  free(ix->slots);
  free(ix);
}

HtIndex* ht_index_get_slow(uint64_t table) {
  if (!registry_used) return nullptr;
  for (uint64_t i = registry_slot(table); HtIndex* ix = registry[i]; i = (i + 1) & registry_mask) {
    if (ix->table == table) {
      ht_index_last_table = table;
      ht_index_last = ix;
      return ix;
    }
  }
  return nullptr;
}

HtIndex* ht_index_create(Value t, bool is_set) {
  if (!registry_reserve()) return nullptr;
  auto* ix = static_cast<HtIndex*>(malloc(sizeof(HtIndex)));
  IndexSlot* slots = new_slots(INDEX_MIN_CAPACITY);
  if (!ix || !slots) {
    free(ix);
    free(slots);
    return nullptr;
  }
  *ix = {t & ~TAG_MASK, is_set, 0, INDEX_MIN_CAPACITY - 1, slots};
  registry_put(ix);
  ht_index_last_table = ix->table;
  ht_index_last = ix;
  return ix;
}

void ht_index_drop(Value t) {
  uint64_t table = t & ~TAG_MASK;
  if (!registry_used) return;
  for (uint64_t i = registry_slot(table); HtIndex* ix = registry[i]; i = (i + 1) & registry_mask) {
    if (ix->table == table) {
      registry_erase_at(i);
      index_free(ix);
      if (ht_index_last_table == table) ht_index_last_table = 0, ht_index_last = nullptr;
      return;
    }
  }
}

// Drops the index of every table for which `doomed(address)` holds, and
// places the others anew in a registry of the same size (without the room
// for that, every index goes: dropping one is always correct).
template <typename Doomed>
static void drop_where(Doomed doomed) {
  if (!registry_used) return;
  uint64_t cap = registry_mask + 1;
  uint64_t first = 0;
  while (first < cap && !(registry[first] && doomed(registry[first]->table))) first++;
  if (first == cap) return;
  ht_index_last_table = 0;
  ht_index_last = nullptr;
  HtIndex** old = registry;
  registry = static_cast<HtIndex**>(calloc(cap, sizeof(HtIndex*)));
  registry_used = 0;
  for (uint64_t i = 0; i < cap; i++) {
    HtIndex* ix = old[i];
    if (!ix) continue;
    if (registry && !doomed(ix->table))
      registry_put(ix);
    else
      index_free(ix);
  }
  free(old);
  if (!registry) registry_mask = 0;
}

void ht_index_drop_unmarked() {
  drop_where([](uint64_t table) { return !(header_of(reinterpret_cast<void*>(table)) & 1); });
}

void ht_index_drop_range(const void* lo, const void* hi) {
  uint64_t from = reinterpret_cast<uint64_t>(lo), to = reinterpret_cast<uint64_t>(hi);
  drop_where([=](uint64_t table) { return table >= from && table < to; });
}

void ht_index_drop_all() {
  drop_where([](uint64_t) { return true; });
}

// ---------------------------------------------------------------------------
// One index.

static void slots_put(IndexSlot* slots, uint64_t mask, uint64_t hash, Value item) {
  uint64_t i = slot_of(hash, mask);
  while (slots[i].item != HT_INDEX_NONE) i = (i + 1) & mask;
  slots[i] = {hash, item};
}

bool ht_index_add(HtIndex* ix, uint64_t hash, Value item) {
  uint64_t cap = ix->mask + 1;
  if ((ix->used + 1) * 4 > cap * 3) {
    uint64_t grown = cap * 2;
    IndexSlot* slots = new_slots(grown);
    if (!slots) {
      ht_index_drop(ix->table);
      return false;
    }
    for (uint64_t i = 0; i < cap; i++)
      if (ix->slots[i].item != HT_INDEX_NONE)
        slots_put(slots, grown - 1, ix->slots[i].hash, ix->slots[i].item);
    free(ix->slots);
    ix->slots = slots;
    ix->mask = grown - 1;
  }
  slots_put(ix->slots, ix->mask, hash, item);
  ix->used++;
  return true;
}

// The slot is emptied and later slots of its probe run move back, as in
// the registry, so that no lookup stops short of an item.
void ht_index_remove(HtIndex* ix, Value key, uint64_t hash) {
  uint64_t mask = ix->mask;
  IndexSlot* slots = ix->slots;
  uint64_t i = slot_of(hash, mask);
  for (;; i = (i + 1) & mask) {
    if (slots[i].item == HT_INDEX_NONE) return;
    if (slots[i].hash == hash && same_key(item_key(ix, slots[i].item), key)) break;
  }
  slots[i].item = HT_INDEX_NONE;
  ix->used--;
  for (uint64_t j = (i + 1) & mask; slots[j].item != HT_INDEX_NONE; j = (j + 1) & mask) {
    uint64_t home = slot_of(slots[j].hash, mask);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots[i] = slots[j];
      slots[j].item = HT_INDEX_NONE;
      i = j;
    }
  }
}
