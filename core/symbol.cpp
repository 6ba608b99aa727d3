// Interning.
#include "core/symbol.h"

#include <cstdlib>
#include <cstring>

#include "core/env.h"
#include "core/fatal.h"
#include "core/heap.h"

SymChainNode* sym_hash_buckets[SYM_HASH_SIZE];
uint64_t** sym_table;
uint64_t sym_count;
static uint64_t sym_capacity;

#define SPECIAL(slot, name, role, builds) Value slot;
#include "core/special_forms.def"
#undef SPECIAL
Value form_symbols_low = UINT64_MAX, form_symbols_high = 0;

static uint64_t hash_name(const char* name, uint64_t len) {
  uint64_t h = 5381;
  for (uint64_t i = 0; i < len; i++) h = h * 33 + static_cast<uint8_t>(name[i]);
  return h;
}

static void record_symbol(uint64_t* sym) {
  if (sym_count == sym_capacity) {
    sym_capacity = sym_capacity ? sym_capacity * 2 : 2048;
    void* grown = realloc(sym_table, sym_capacity * sizeof(uint64_t*));
    if (!grown) die_oom();
    sym_table = static_cast<uint64_t**>(grown);
  }
  sym_table[sym_count++] = sym;
}

// The buckets keep every chain node reachable, as the collector expects, but
// with a fixed 1024 of them their chains grow long; interning finds names
// through an index outside the heap instead, which doubles as it fills: the
// full hash and the symbol of each name, by open addressing.
struct NameSlot {
  uint64_t hash;
  uint64_t* sym;  // null for an empty slot
};
static NameSlot* name_index;
static uint64_t name_mask;  // slots - 1
static uint64_t name_used;

static inline bool same_name(const uint64_t* sym, const char* name, uint64_t len) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(sym);
  return s[0] == len && memcmp(s + 1, name, len) == 0;
}

// Where a hash starts its probe: similar names have hashes close together,
// so the bits are mixed first.
static inline uint64_t name_home(uint64_t h) {
  return ((h * 0x9E3779B97F4A7C15ull) >> 32) & name_mask;
}

// The slot holding this name, or the empty slot where it would go.
static NameSlot* name_slot(uint64_t h, const char* name, uint64_t len) {
  for (uint64_t i = name_home(h);; i = (i + 1) & name_mask) {
    NameSlot* x = &name_index[i];
    if (!x->sym || (x->hash == h && same_name(x->sym, name, len))) return x;
  }
}

static void name_index_add(uint64_t h, uint64_t* sym) {
  if (2 * (name_used + 1) > name_mask + 1) {
    NameSlot* old = name_index;
    uint64_t old_slots = name_index ? name_mask + 1 : 0;
    uint64_t slots = old_slots ? old_slots * 2 : 4096;
    name_index = static_cast<NameSlot*>(calloc(slots, sizeof(NameSlot)));
    if (!name_index) die_oom();
    name_mask = slots - 1;
    for (uint64_t i = 0; i < old_slots; i++)
      if (old[i].sym) {
        uint64_t j = name_home(old[i].hash);
        while (name_index[j].sym) j = (j + 1) & name_mask;
        name_index[j] = old[i];
      }
    free(old);
  }
  const uint8_t* s = reinterpret_cast<const uint8_t*>(sym);
  *name_slot(h, reinterpret_cast<const char*>(s + 1), s[0]) = {h, sym};
  name_used++;
}

// A new symbol's chain node goes in front of its bucket.
static void push_chain_node(uint64_t h, uint64_t* sym) {
  SymChainNode*& bucket = sym_hash_buckets[h & (SYM_HASH_SIZE - 1)];
  SymChainNode* node = static_cast<SymChainNode*>(heap_alloc_lasting(16, HT_CHAINNODE));
  node->sym = sym;
  node->next = bucket;
  bucket = node;
}

bool symbol_interned(const char* name, uint64_t len) {
  if (len > SYM_NAME_MAX || !name_index) return false;
  return name_slot(hash_name(name, len), name, len)->sym != nullptr;
}

Value symbol_lookup(const char* name, uint64_t len) {
  if (len > SYM_NAME_MAX || !name_index) return 0;
  uint64_t* sym = name_slot(hash_name(name, len), name, len)->sym;
  return sym ? tag_ptr(sym, TAG_SYM) : 0;
}

Value intern_symbol(const char* name, uint64_t len, const char* who) {
  if (len > SYM_NAME_MAX) die_error(who, "symbol name longer than 255 bytes");
  uint64_t h = hash_name(name, len);
  if (name_index) {
    NameSlot* x = name_slot(h, name, len);
    if (x->sym) return tag_ptr(x->sym, TAG_SYM);
  }
  // `name` may lie in a heap string; allocation does not move objects, and
  // the caller keeps that string reachable.
  uint64_t* sym = static_cast<uint64_t*>(heap_alloc_lasting(len + 1, HT_SYMBOL));
  uint8_t* bytes = reinterpret_cast<uint8_t*>(sym);
  bytes[0] = static_cast<uint8_t>(len);
  memcpy(bytes + 1, name, len);
  record_symbol(sym);
  push_chain_node(h, sym);
  name_index_add(h, sym);
  return tag_ptr(sym, TAG_SYM);
}

Value intern_static(const unsigned char* lp) {
  return intern_symbol(reinterpret_cast<const char*>(lp + 1), lp[0]);
}

void symbol_register(uint64_t* sym, SymChainNode* node) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(sym);
  const char* name = reinterpret_cast<const char*>(s + 1);
  uint64_t h = hash_name(name, s[0]);
  if (name_index && name_slot(h, name, s[0])->sym) return;
  record_symbol(sym);
  SymChainNode*& bucket = sym_hash_buckets[h & (SYM_HASH_SIZE - 1)];
  node->sym = sym;
  node->next = bucket;
  bucket = node;
  name_index_add(h, sym);
}
