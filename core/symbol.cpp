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

Value intern_symbol(const char* name, uint64_t len, const char* who) {
  if (len > SYM_NAME_MAX) die_error(who, "symbol name longer than 255 bytes");
  SymChainNode*& bucket = sym_hash_buckets[hash_name(name, len) & (SYM_HASH_SIZE - 1)];
  for (SymChainNode* n = bucket; n; n = n->next) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(n->sym);
    if (s[0] == len && memcmp(s + 1, name, len) == 0) return tag_ptr(n->sym, TAG_SYM);
  }
  // `name` may lie in a heap string; allocation does not move objects, and
  // the caller keeps that string reachable.
  uint64_t* sym = alloc_object(len + 1, HT_SYMBOL);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(sym);
  bytes[0] = static_cast<uint8_t>(len);
  memcpy(bytes + 1, name, len);
  record_symbol(sym);
  SymChainNode* node = reinterpret_cast<SymChainNode*>(alloc_object(16, HT_CHAINNODE));
  node->sym = sym;
  node->next = bucket;
  bucket = node;
  return tag_ptr(sym, TAG_SYM);
}

Value intern_static(const unsigned char* lp) {
  return intern_symbol(reinterpret_cast<const char*>(lp + 1), lp[0]);
}

void symbol_register(uint64_t* sym) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(sym);
  const char* name = reinterpret_cast<const char*>(s + 1);
  SymChainNode*& bucket = sym_hash_buckets[hash_name(name, s[0]) & (SYM_HASH_SIZE - 1)];
  for (SymChainNode* n = bucket; n; n = n->next) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(n->sym);
    if (t[0] == s[0] && memcmp(t + 1, name, s[0]) == 0) return;
  }
  record_symbol(sym);
  SymChainNode* node = reinterpret_cast<SymChainNode*>(alloc_object(16, HT_CHAINNODE));
  node->sym = sym;
  node->next = bucket;
  bucket = node;
}

void symbol_table_clear() {
  // The symbols and chains that follow are not the ones the global index
  // describes.
  env_index_disable();
  memset(sym_hash_buckets, 0, sizeof(sym_hash_buckets));
  sym_count = 0;
}
