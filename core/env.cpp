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

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/heap_limit.h"

EnvNode* global_env;
uint64_t env_macro_epoch;

static uint64_t frame_stack_bytes;  // length of the mapping

// Under a limit on the address space (ulimit -v) it leaves FRAME_STACK_ROOM
// of the limit to the rest (the code, the evaluator's stack and the heap's
// first region), and smaller lengths are tried when even that cannot be had.
static constexpr uint64_t FRAME_STACK_ROOM = uint64_t{112} << 20;
static Value* map_frame_stack() {
  uint64_t most = FRAME_STACK_BYTES;
  rlimit r;
  if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
    most = r.rlim_cur > FRAME_STACK_ROOM ? r.rlim_cur - FRAME_STACK_ROOM : 0;
  for (uint64_t length = FRAME_STACK_BYTES; length >= FRAME_STACK_MIN_BYTES; length /= 4) {
    if (length > most && length > FRAME_STACK_MIN_BYTES) continue;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) continue;
    frame_stack_bytes = length;
    return static_cast<Value*>(p);
  }
  die_oom();
}
Value* frame_base = map_frame_stack();
Value* frame_sp = frame_base;
Value* frame_end = frame_base + frame_stack_bytes / sizeof(Value);

void frame_stack_fit_limit() {
  uint64_t want = heap_limit_given();
  if (want > FRAME_STACK_MAX_BYTES) want = FRAME_STACK_MAX_BYTES;
  if (want <= frame_stack_bytes || frame_sp != frame_base) return;
  void* p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return;
  munmap(frame_base, frame_stack_bytes);
  frame_stack_bytes = want;
  frame_base = frame_sp = static_cast<Value*>(p);
  frame_end = frame_base + want / sizeof(Value);
}
EnvNode* macro_env_head;

static constexpr int DIRECT_STEPS = 8;
static constexpr uint64_t MEMO_SIZE = 4096;  // indexed by the top 12 bits of a hash

struct MemoEntry {
  Value sym;       // 0 when the entry is empty
  EnvNode* from;   // the node the rest of the walk started at
  EnvNode* found;  // the first node for sym from there on, or null
};
static MemoEntry memo[MEMO_SIZE];

uint64_t env_cache_epoch;

void env_cache_clear() {
  memset(memo, 0, sizeof(memo));
  env_cache_epoch++;
  env_bind_epoch++;
}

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
  // Nodes on the frame stack are reused by later calls: no memo starts there.
  while (chain && in_frame_stack(chain)) {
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

EnvNode* env_binding(Value sym, EnvNode* local) {
  if (EnvNode* n = env_index_hit(sym)) return n;
  EnvNode* n = find(sym, local);
  return n ? n : find(sym, global_env);
}

EnvNode* env_global_binding(Value sym) {
  if (env_index_off) return find(sym, global_env);
  EnvIndexEntry* x = env_index_slot(sym);
  return x->sym == sym ? x->newest : nullptr;
}

EnvNode* env_find_both(Value sym, EnvNode* local) {
  EnvNode* n = find(sym, local);
  if (!n) n = find(sym, global_env);
  if (!n) die_unbound(sym);
  return n;
}

// The index starts with room for the builtins and the preludes and doubles
// when half full. A disabled index marks every symbol as bound elsewhere.
static constexpr uint64_t INDEX_FIRST_BITS = 10;
static EnvIndexEntry index_first[uint64_t{1} << INDEX_FIRST_BITS];
EnvIndexEntry* env_index = index_first;
uint64_t env_index_shift = 64 - INDEX_FIRST_BITS;
uint64_t env_index_mask = (uint64_t{1} << INDEX_FIRST_BITS) - 1;
bool env_index_off;
static uint64_t index_used;

static void index_grow() {
  EnvIndexEntry* old = env_index;
  uint64_t old_slots = uint64_t{1} << (64 - env_index_shift);
  void* grown = calloc(old_slots * 2, sizeof(EnvIndexEntry));
  if (!grown) die_oom();
  env_index = static_cast<EnvIndexEntry*>(grown);
  env_index_shift--;
  env_index_mask = env_index_mask * 2 + 1;
  for (uint64_t i = 0; i < old_slots; i++)
    if (old[i].sym) *env_index_slot(old[i].sym) = old[i];
  if (old != index_first) free(old);
}

uint64_t env_bind_epoch = 1;

void env_index_note(Value sym, EnvNode* node, bool global) {
  env_bind_epoch++;
  EnvIndexEntry* x = env_index_slot(sym);
  if (x->sym != sym) {
    if (2 * (index_used + 1) > (uint64_t{1} << (64 - env_index_shift))) {
      index_grow();
      x = env_index_slot(sym);
    }
    index_used++;
    *x = {sym, nullptr, 0, env_index_off};
  }
  if (!global) {
    x->locals |= 1;
    return;
  }
  x->newest = node;
  if (x->globals < 2) x->globals++;
}

void env_index_disable() {
  env_index_off = true;
  env_bind_epoch++;
  uint64_t slots = uint64_t{1} << (64 - env_index_shift);
  for (uint64_t i = 0; i < slots; i++) env_index[i].locals |= 1;
}
