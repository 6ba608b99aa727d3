#pragma once
// Environments: chains of binding nodes searched newest first; a local
// chain is searched before the global chain.

#include "core/heap.h"
#include "core/value.h"

extern EnvNode* global_env;  // head of the global chain, null when empty

// Allocates a binding node (sym, val, next); never searches.
inline EnvNode* env_define(Value sym, Value val, EnvNode* next) {
  EnvNode* n = reinterpret_cast<EnvNode*>(alloc_object(24, HT_ENVNODE));
  n->sym = sym;
  n->val = val;
  n->next = next;
  return n;
}

// Pushes a binding onto the global chain.
inline void env_define_global(Value sym, Value val) {
  global_env = env_define(sym, val, global_env);
}

// The value bound to sym: local chain first, then the global chain; an
// unbound name ends the process.
Value env_lookup_both(Value sym, EnvNode* local);
// Overwrites the binding found by the same search; unbound is fatal.
void env_set_both(Value sym, Value val, EnvNode* local);
// Forgets what lookups have memoised about chains; called whenever memory
// that may hold binding nodes is given back for reuse.
void env_cache_clear();
