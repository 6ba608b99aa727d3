// The lookup index of hash tables and hash sets: per indexed table, one
// open-addressing table of item slots and one of bucket links, and a
// registry that finds a table's index from the table's address. All live in
// memory of their own (malloc), so the collector never sees them and they
// keep nothing alive.
//
// An index holds every item of its table and, for a hash table, the links
// and last cells of its buckets; hashtable.cpp keeps it so under every change
// it makes to the buckets. Everything else that can change or free a
// table's memory drops the index instead: the collector for a table it frees
// (arena resets included), heap-restore for the memory it gives up, and the
// resumes that replace or reload the heap.
#include "lib/hashtable_index.h"

#include <cstdlib>
#include <cstring>

#include "core/heap.h"
#include "gc/forget_list.h"

// Slots are grown to keep at most 3 in 4 in use.
static constexpr uint64_t INDEX_MIN_CAPACITY = 128;
static constexpr uint64_t REGISTRY_MIN_CAPACITY = 16;

// The registry: HtIndex pointers by table address, null where empty.
static HtIndex** registry;
static uint64_t registry_mask;  // capacity - 1, or 0 before the first index
static uint64_t registry_used;
uint64_t ht_index_last_table;
HtIndex* ht_index_last;

static IndexSlot* new_slots(uint64_t capacity) {
  auto* s = static_cast<IndexSlot*>(malloc(capacity * sizeof(IndexSlot)));
  if (!s) return nullptr;
  for (uint64_t i = 0; i < capacity; i++) s[i] = {0, HT_INDEX_NONE, 0, 0};
  return s;
}

static uint64_t vector_keys_total;  // vector keys over every index

static void note_vector_keys_gone(const HtIndex* ix) { vector_keys_total -= ix->vector_keys; }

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
  note_vector_keys_gone(ix);
  free(ix->slots);
  free(ix->links);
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
  *ix = {t & ~TAG_MASK, is_set, false, 0, INDEX_MIN_CAPACITY - 1, slots, false, 0, 0, nullptr,
         0, ht_vector_epoch, {}};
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

// The index forgets the tables that a sweep frees or the heap gives back.
[[maybe_unused]] static const bool ht_index_forgets =
    forget_list_add({ht_index_drop_unmarked, ht_index_drop_range});

void ht_index_drop_all() {
  drop_where([](uint64_t) { return true; });
}

// ---------------------------------------------------------------------------
// One index.

static void slots_put(IndexSlot* slots, uint64_t mask, const IndexSlot& item) {
  uint64_t i = ht_index_home(item.hash, mask);
  while (slots[i].item != HT_INDEX_NONE) i = (i + 1) & mask;
  slots[i] = item;
}

static void keyed_vector_add(Value v);

void ht_index_add(HtIndex* ix, uint64_t hash, uint64_t bucket, Value item, Value cell,
                  bool vector_key) {
  uint64_t cap = ix->mask + 1;
  if ((ix->used + 1) * 4 > cap * 3) {
    uint64_t grown = cap * 2;
    IndexSlot* slots = new_slots(grown);
    if (!slots) {
      ix->broken = true;
      return;
    }
    for (uint64_t i = 0; i < cap; i++)
      if (ix->slots[i].item != HT_INDEX_NONE) slots_put(slots, grown - 1, ix->slots[i]);
    free(ix->slots);
    ix->slots = slots;
    ix->mask = grown - 1;
  }
  slots_put(ix->slots, ix->mask, {hash, item, cell, bucket});
  ix->used++;
  if (vector_key) {
    ix->vector_keys++;
    vector_keys_total++;
    keyed_vector_add(ix->is_set ? item : car(item));
  }
}

// The slot is emptied and later slots of its probe run move back, as in
// the registry, so that no lookup stops short of an item.
void ht_index_remove(HtIndex* ix, uint64_t hash, Value item, bool vector_key) {
  uint64_t mask = ix->mask;
  IndexSlot* slots = ix->slots;
  uint64_t i = ht_index_home(hash, mask);
  for (;; i = (i + 1) & mask) {
    if (slots[i].item == HT_INDEX_NONE) return;
    if (slots[i].item == item) break;
  }
  slots[i].item = HT_INDEX_NONE;
  ix->used--;
  if (vector_key) {
    ix->vector_keys--;
    vector_keys_total--;
  }
  for (uint64_t j = (i + 1) & mask; slots[j].item != HT_INDEX_NONE; j = (j + 1) & mask) {
    uint64_t home = ht_index_home(slots[j].hash, mask);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots[i] = slots[j];
      slots[j].item = HT_INDEX_NONE;
      i = j;
    }
  }
}

// ---------------------------------------------------------------------------
// Bucket links, keyed by the cell's address.

static inline uint64_t link_home(Value cell, uint64_t mask) { return ht_index_home(cell >> 3, mask); }

Value ht_link_prev(const HtIndex* ix, Value cell) {
  if (!ix->links) return 0;
  for (uint64_t i = link_home(cell, ix->links_mask);; i = (i + 1) & ix->links_mask) {
    if (ix->links[i].cell == cell) return ix->links[i].prev;
    if (ix->links[i].cell == 0) return 0;
  }
}

void ht_link_set(HtIndex* ix, Value cell, Value prev) {
  if (!ix->links) {
    uint64_t cap = INDEX_MIN_CAPACITY;
    while (cap * 3 < ix->used * 4 + 4) cap *= 2;
    ix->links = static_cast<LinkSlot*>(calloc(cap, sizeof(LinkSlot)));
    if (!ix->links) {
      ix->broken = true;
      return;
    }
    ix->links_mask = cap - 1;
  }
  ix->linked = true;
  uint64_t mask = ix->links_mask;
  uint64_t i = link_home(cell, mask);
  for (; ix->links[i].cell; i = (i + 1) & mask) {
    if (ix->links[i].cell == cell) {
      ix->links[i].prev = prev;
      return;
    }
  }
  if ((ix->links_used + 1) * 4 > (mask + 1) * 3) {
    uint64_t grown = (mask + 1) * 2;
    auto* links = static_cast<LinkSlot*>(calloc(grown, sizeof(LinkSlot)));
    if (!links) {
      ix->broken = true;
      return;
    }
    for (uint64_t k = 0; k <= mask; k++) {
      if (!ix->links[k].cell) continue;
      uint64_t j = link_home(ix->links[k].cell, grown - 1);
      while (links[j].cell) j = (j + 1) & (grown - 1);
      links[j] = ix->links[k];
    }
    free(ix->links);
    ix->links = links;
    ix->links_mask = mask = grown - 1;
    for (i = link_home(cell, mask); ix->links[i].cell; i = (i + 1) & mask) {}
  }
  ix->links[i] = {cell, prev};
  ix->links_used++;
}

void ht_link_erase(HtIndex* ix, Value cell) {
  if (!ix->links) return;
  uint64_t mask = ix->links_mask;
  LinkSlot* links = ix->links;
  uint64_t i = link_home(cell, mask);
  for (;; i = (i + 1) & mask) {
    if (links[i].cell == 0) return;
    if (links[i].cell == cell) break;
  }
  links[i].cell = 0;
  ix->links_used--;
  for (uint64_t j = (i + 1) & mask; links[j].cell; j = (j + 1) & mask) {
    uint64_t home = link_home(links[j].cell, mask);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      links[i] = links[j];
      links[j].cell = 0;
      i = j;
    }
  }
}

// ---------------------------------------------------------------------------
// The vectors that are keys. The set only ever gains addresses, until it
// holds many more than there are vector keys; then it is made again from
// the indexes.

static Value* keyed_vectors;  // open addressing, 0 where empty
static uint64_t keyed_mask;   // capacity - 1, or 0 before the first
static bool keyed_all;        // memory ran out: take every vector for a key

static bool keyed_vector_holds(Value v) {
  if (keyed_all) return true;
  for (uint64_t i = link_home(v, keyed_mask);; i = (i + 1) & keyed_mask) {
    if (keyed_vectors[i] == v) return true;
    if (keyed_vectors[i] == 0) return false;
  }
}

// False when no memory could be had.
static bool keyed_put(Value v) {
  uint64_t cap = keyed_vectors ? keyed_mask + 1 : 0;
  if (!keyed_vectors || (ht_keyed_vectors_used + 1) * 2 > cap) {
    uint64_t grown = cap ? cap * 2 : 64;
    auto* fresh = static_cast<Value*>(calloc(grown, sizeof(Value)));
    if (!fresh) return false;
    Value* old = keyed_vectors;
    keyed_vectors = fresh;
    keyed_mask = grown - 1;
    for (uint64_t i = 0; i < cap; i++) {
      if (!old[i]) continue;
      uint64_t j = link_home(old[i], keyed_mask);
      while (keyed_vectors[j]) j = (j + 1) & keyed_mask;
      keyed_vectors[j] = old[i];
    }
    free(old);
  }
  uint64_t i = link_home(v, keyed_mask);
  for (; keyed_vectors[i]; i = (i + 1) & keyed_mask)
    if (keyed_vectors[i] == v) return true;
  keyed_vectors[i] = v;
  ht_keyed_vectors_used++;
  return true;
}

// A vector key may be missing from the set: from now on every write into
// a vector counts as a write into a key.
static void keyed_lost() {
  keyed_all = true;
  ht_keyed_vectors_used |= 1;
}

static void keyed_remake() {
  free(keyed_vectors);
  keyed_vectors = nullptr;
  keyed_mask = 0;
  ht_keyed_vectors_used = 0;
  keyed_all = false;
  for (uint64_t r = 0; registry && r <= registry_mask; r++) {
    HtIndex* ix = registry[r];
    if (!ix || !ix->vector_keys) continue;
    for (uint64_t i = 0; i <= ix->mask; i++) {
      const IndexSlot& s = ix->slots[i];
      if (s.item == HT_INDEX_NONE) continue;
      Value key = ix->is_set ? s.item : car(s.item);
      if (is_vector(key) && !keyed_put(key)) return keyed_lost();
    }
  }
}

static void keyed_vector_add(Value v) {
  ht_keyed_vector = keyed_vector_holds;
  if (ht_keyed_vectors_used > 2 * vector_keys_total + 1024) keyed_remake();
  if (!keyed_put(v)) keyed_lost();
}
