// Environment lookup and assignment.
//
// A search walks a chain newest first. Chains never change once built (a
// node's next link is fixed when the node is made), so "the first node for
// symbol s in the chain from node n" is a fact that stays true as long as n
// exists. The walk takes a few steps directly and then consults a small
// direct-mapped memo of such facts, keyed by the symbol and the node reached;
// a loop that looks up a global name from a deep chain then costs a few steps
// instead of a walk past every builtin. The memo holds node addresses, so it
// is emptied whenever memory that held nodes may be reused (a sweep, an arena
// reset, a heap restore or resume): env_cache_clear.
#include "core/env.h"

#include <cstring>

#include "core/fatal.h"

EnvNode* global_env;

static constexpr int DIRECT_STEPS = 8;
static constexpr uint64_t MEMO_SIZE = 4096;  // indexed by the top 12 bits of a hash

struct MemoEntry {
  Value sym;       // 0 when the entry is empty
  EnvNode* from;   // the node the rest of the walk started at
  EnvNode* found;  // the first node for sym from there on, or null
};
static MemoEntry memo[MEMO_SIZE];

void env_cache_clear() { memset(memo, 0, sizeof(memo)); }

static inline MemoEntry& memo_slot(Value sym, EnvNode* from) {
  uint64_t k =
      (sym * 0x9E3779B97F4A7C15ull) ^ (reinterpret_cast<uint64_t>(from) * 0xC2B2AE3D27D4EB4Full);
  return memo[k >> 52];
}

static inline EnvNode* find(Value sym, EnvNode* chain) {
  for (int i = 0; i < DIRECT_STEPS; i++) {
    if (!chain) return nullptr;
    if (chain->sym == sym) return chain;
    chain = chain->next;
  }
  if (!chain) return nullptr;
  MemoEntry& m = memo_slot(sym, chain);
  if (m.sym == sym && m.from == chain) return m.found;
  EnvNode* n = chain;
  while (n && n->sym != sym) n = n->next;
  m = {sym, chain, n};
  return n;
}

static EnvNode* find_both(Value sym, EnvNode* local) {
  EnvNode* n = find(sym, local);
  if (!n) n = find(sym, global_env);
  if (!n) die_unbound(sym);
  return n;
}

Value env_lookup_both(Value sym, EnvNode* local) { return find_both(sym, local)->val; }

void env_set_both(Value sym, Value val, EnvNode* local) { find_both(sym, local)->val = val; }
