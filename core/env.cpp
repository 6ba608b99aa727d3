// Environment lookup and assignment.
#include "core/env.h"

#include "core/fatal.h"

EnvNode* global_env;

static inline EnvNode* find(Value sym, EnvNode* chain) {
  for (; chain; chain = chain->next)
    if (chain->sym == sym) return chain;
  return nullptr;
}

static EnvNode* find_both(Value sym, EnvNode* local) {
  EnvNode* n = find(sym, local);
  if (!n) n = find(sym, global_env);
  if (!n) die_unbound(sym);
  return n;
}

Value env_lookup_both(Value sym, EnvNode* local) { return find_both(sym, local)->val; }

void env_set_both(Value sym, Value val, EnvNode* local) { find_both(sym, local)->val = val; }
