#pragma once
// Environments: chains of binding nodes searched newest first; a local
// chain is searched before the global chain.

#include "core/heap.h"
#include "core/value.h"

extern EnvNode* global_env;      // head of the global chain, null when empty
extern EnvNode* macro_env_head;  // the macro list (full build): name, closure, next

// The frame stack: binding nodes and argument lists of running calls that
// nothing can keep past the call live here instead of on the heap. It is
// one reserved mapping, touched on demand; the words from its base up to
// frame_sp belong to running code, and the collector and heap-restore look at
// them as they look at the native stack. A binding node here whose symbol
// word is 0 is a forwarder: it was copied to the heap, and its next link leads
// to the copy (a lookup passes over it, since no symbol is 0).
// Under a limit on the address space that leaves no room for FRAME_STACK_BYTES
// the mapping is smaller, down to FRAME_STACK_MIN_BYTES. A heap limit given
// (--heap-limit, VESKER_HEAP_LIMIT) larger than FRAME_STACK_BYTES makes it as
// large as the limit (up to
// FRAME_STACK_MAX_BYTES), so that the depth of a recursion is bounded by the
// heap limit and the machine.
inline constexpr uint64_t FRAME_STACK_BYTES = uint64_t{1} << 30;
inline constexpr uint64_t FRAME_STACK_MIN_BYTES = uint64_t{16} << 20;
inline constexpr uint64_t FRAME_STACK_MAX_BYTES = uint64_t{1} << 40;
extern Value* frame_base;  // first word of the frame stack
extern Value* frame_sp;    // first free word
extern Value* frame_end;   // end (exclusive) of the mapping
// At start-up, once the heap limit is known and before any frame is used:
// maps the frame stack anew, as large as the heap limit given, when that is larger
// than the mapping and the address space has room; otherwise keeps it.
void frame_stack_fit_limit();
// True when p lies in the frame stack.
inline bool in_frame_stack(const void* p) {
  return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(frame_base) <
         reinterpret_cast<uintptr_t>(frame_end) - reinterpret_cast<uintptr_t>(frame_base);
}

// The global index: for each symbol that has ever been bound, outside the
// heap, how many global nodes bind it (0, 1, or 2 for "more"), the newest
// of them, and whether any other chain (a parameter, a let) ever bound it.
// A symbol with exactly one global node and no other binding anywhere is
// found by any walk at that node, whatever chain the walk starts from, so
// its lookup needs no walk. Nodes are never unlinked, and global nodes stay
// reachable from global_env, so the facts stay true for the process.
struct EnvIndexEntry {
  Value sym;         // 0 for an empty slot
  EnvNode* newest;   // newest global node for sym, or null
  uint32_t globals;  // global nodes for sym, counted up to 2
  uint32_t locals;   // non-zero once any other node bound sym
};
extern EnvIndexEntry* env_index;  // open addressing, a power of two slots
extern uint64_t env_index_shift;  // 64 - log2(slots)
extern uint64_t env_index_mask;   // slots - 1
extern bool env_index_off;        // set once an image replaced the global chain

// The entry of sym, or an empty slot where it would go.
inline EnvIndexEntry* env_index_slot(Value sym) {
  uint64_t i = (sym * 0x9E3779B97F4A7C15ull) >> env_index_shift;
  for (;; i = (i + 1) & env_index_mask) {
    EnvIndexEntry* x = &env_index[i];
    if (x->sym == sym || x->sym == 0) return x;
  }
}
// Records a new node for sym: global or not.
void env_index_note(Value sym, EnvNode* node, bool global);
// Advanced by every change of the index and by env_cache_clear: while it
// stays the same, env_index_hit of any symbol gives the same answer, and a
// node it gave is still in the heap.
extern uint64_t env_bind_epoch;

// A new binding node (sym, val, next), which the index does not hear of;
// the functions below make every node through it.
inline EnvNode* env_new_node(Value sym, Value val, EnvNode* next) {
  EnvNode* n = reinterpret_cast<EnvNode*>(alloc_object(24, HT_ENVNODE));
  n->sym = sym;
  n->val = val;
  n->next = next;
  return n;
}

// Allocates a binding node (sym, val, next); never searches.
inline EnvNode* env_define(Value sym, Value val, EnvNode* next) {
  EnvNode* n = env_new_node(sym, val, next);
  EnvIndexEntry* x = env_index_slot(sym);
  if (!(x->sym == sym && x->locals)) env_index_note(sym, n, false);
  return n;
}

// Notes every symbol of a closure's parameter list as bound outside the
// global chain; every closure's list is noted here before the closure is
// made (make_closure, or once for a lambda that makes many), so its calls
// may push parameter nodes with env_push_param.
inline void env_note_params(Value p) {
  for (;; p = untag(p)[1]) {
    Value sym = tag_of(p) == TAG_PAIR ? untag(p)[0] : p;
    if (tag_of(sym) == TAG_SYM) {
      EnvIndexEntry* x = env_index_slot(sym);
      if (!(x->sym == sym && x->locals)) env_index_note(sym, nullptr, false);
    }
    if (tag_of(p) != TAG_PAIR) return;
  }
}

// Allocates a binding node for a parameter of a closure (whose parameter
// symbols make_closure noted); otherwise the same as env_define.
inline EnvNode* env_push_param(Value sym, Value val, EnvNode* next) {
  return env_new_node(sym, val, next);
}

// Pushes a binding onto the global chain.
inline void env_define_global(Value sym, Value val) {
  global_env = env_new_node(sym, val, global_env);
  env_index_note(sym, global_env, true);
}

// The node a walk for sym would find, when the index knows it without one.
inline EnvNode* env_index_hit(Value sym) {
  EnvIndexEntry* x = &env_index[(sym * 0x9E3779B97F4A7C15ull) >> env_index_shift];
  if (x->sym != sym) {
    if (x->sym == 0) return nullptr;
    x = env_index_slot(sym);
  }
  if (x->sym == sym && x->globals == 1 && !x->locals) return x->newest;
  return nullptr;
}

// Macro names: the macro list is searched on every application whose head
// could name a macro; the index remembers which names ever did.
inline constexpr uint32_t ENV_INDEX_MACRO = 2;  // in `locals`: sym named a macro
extern uint64_t env_macro_epoch;  // grows with every macro definition
inline void env_note_macro(Value sym) {
  env_macro_epoch++;
  env_index_note(sym, nullptr, false);
  env_index_slot(sym)->locals |= ENV_INDEX_MACRO;
}
// False when sym never named a macro: the macro list cannot hold it.
inline bool env_may_name_macro(Value sym) {
  if (env_index_off) return true;
  EnvIndexEntry* x = env_index_slot(sym);
  return x->sym == sym && (x->locals & ENV_INDEX_MACRO);
}

// The binding node of sym: local chain first, then the global chain; an
// unbound name ends the process.
EnvNode* env_find_both(Value sym, EnvNode* local);

// The binding node a lookup of sym finds: local chain first, then the global
// chain; null when sym is unbound.
EnvNode* env_binding(Value sym, EnvNode* local);

// The binding node a walk of the global chain alone finds for sym, or null:
// the newest global node the index recorded, without a walk.
EnvNode* env_global_binding(Value sym);

// The value bound to sym: local chain first, then the global chain; an
// unbound name ends the process.
inline Value env_lookup_both(Value sym, EnvNode* local) {
  // A parameter or let name is most often in the first two nodes; finding it
  // there is what the walk would do.
  if (local) {
    if (local->sym == sym) return local->val;
    EnvNode* second = local->next;
    if (second && second->sym == sym) return second->val;
  }
  if (EnvNode* n = env_index_hit(sym)) return n->val;
  // A name bound somewhere off the global chain: most often a parameter a
  // few nodes down.
  EnvNode* n = local ? local->next : nullptr;
  for (int i = 0; i < 4 && n; i++) {
    n = n->next;
    if (n && n->sym == sym) return n->val;
  }
  return env_find_both(sym, local)->val;
}
// Overwrites the binding found by the same search; unbound is fatal.
inline void env_set_both(Value sym, Value val, EnvNode* local) {
  EnvNode* n = env_index_hit(sym);
  if (!n) n = env_find_both(sym, local);
  n->val = val;
}
// Forgets what lookups have memoised about chains; called whenever memory
// that may hold binding nodes is given back for reuse. Memos of other units
// about heap addresses compare env_cache_epoch, which each call advances.
void env_cache_clear();
extern uint64_t env_cache_epoch;
// Stops using the global index for good; called when the whole heap (its
// chains and symbols) is replaced.
void env_index_disable();
