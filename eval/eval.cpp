// The evaluation loop and the special forms.
#include "eval/eval.h"

#include <cstring>

#include "build/config.h"
#include "core/chunks.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "eval/apply.h"
#include "eval/backtrace.h"
#include "eval/compile.h"
#include "eval/frames.h"
#include "eval/hot.h"
#include "eval/in_place.h"
#include "eval/macro.h"
#include "eval/registry.h"


void init_special_forms() {
  for (const SpecialSymbol& s : special_symbols)
    if (BUILD_FULL || !s.full_only) *s.slot = intern_cstr(s.name);
}

Value wrap_begin(Value body) {
  if (is_pair(body) && cdr(body) == VAL_NIL) return car(body);
  return make_pair(sym_begin_val, body);
}

// Ends the process with "Error: NAME: malformed form: FORM", NAME being the
// form's head symbol.
[[noreturn]] static void malformed(Value form) {
  char name[SYM_NAME_MAX + 1];
  Value head = car(form);
  size_t len = sym_len(head);
  memcpy(name, sym_name(head), len);
  name[len] = 0;
  die_error_value(name, "malformed form", form);
}

static inline bool allocation_counted() {
  if constexpr (BUILD_GC) return arena_active;
  return false;
}

// Argument lists that no one can observe. An application's argument list is
// garbage once the call has bound or read it, unless the callee keeps it (a
// rest parameter, `list`, `values`, `apply` ...). Such a list may then live in
// the evaluator's own frame instead of the heap: its values stay visible to
// the collector's stack scan, and the heap sees no allocation. Inside an open
// arena every allocation is counted (arena-stats), so there the lists are
// always built on the heap.
static constexpr int FRAME_ARGS = 4;  // operands a frame list holds

// The native frame of the evaluation whose words lie lowest on the frame
// stack. An evaluation that starts at or above it finds that evaluation
// gone (left by a jump back to the prompt or a top-level point) and the
// frame stack free.
static uintptr_t frame_owner;

// Binding nodes on the frame stack are nodes the heap would otherwise hold,
// so in the collecting programs they count against the heap's limit: deep
// recursion runs out of memory where it did when its nodes were on the heap.
static uint64_t frame_node_words;     // heap words the frame-stack nodes of running calls stand for
static uint64_t frame_node_check_at;  // node words beyond which the limit is looked at again

[[gnu::noinline]] static void frame_nodes_check() {
  if constexpr (BUILD_GC) {
    uint64_t room = gc_room_words();
    if (frame_node_words > room) die_oom();
    uint64_t step = room - frame_node_words;
    frame_node_check_at =
        frame_node_words + (step < (uint64_t{1} << 17) ? step : uint64_t{1} << 17);
  }
}

// The evaluation whose frame-stack nodes stood for node_words heap words
// now has `nodes` nodes there: each is charged as the heap block it
// replaces, a header and three words.
EVAL_HOT static inline void charge_frame_nodes(uint64_t& node_words, uint64_t nodes) {
  if constexpr (BUILD_GC) {
    frame_node_words += 4 * nodes - node_words;
    node_words = 4 * nodes;
    if (frame_node_words > frame_node_check_at) frame_nodes_check();
  }
}

// `words` words on the frame stack for the evaluation whose native frame is
// at `here`, with room checked for `room` words (at least `words`).
EVAL_HOT static inline Value* frame_alloc_room(uint64_t words, uint64_t room, uintptr_t here) {
  Value* p = frame_sp;
  if (static_cast<uint64_t>(frame_end - p) < room) die_error("eval", "recursion too deep");
  if (p == frame_base) frame_owner = here;
  frame_sp = p + words;
  return p;
}

static inline Value* frame_alloc(uint64_t words, uintptr_t here) {
  return frame_alloc_room(words, words, here);
}

FrameStackMark frame_stack_mark() {
  return {frame_sp, frame_owner, frame_node_words, frame_node_check_at};
}

void frame_stack_return_to(const FrameStackMark& mark) {
  frame_sp = mark.sp;
  frame_owner = mark.owner;
  frame_node_words = mark.node_words;
  frame_node_check_at = mark.node_check_at;
}

// ---------------------------------------------------------------------------
// Compiled nodes evaluated outside tail position.

[[gnu::noinline]] static Value eval_node(const Node* n, EnvNode* e);
[[gnu::noinline]] static Value eval_prim(const Node* n, EnvNode* e);

// A name resolved to a depth of the chain: the node there binds it unless
// the frame was moved to the heap (its nodes are then forwarders, whose
// symbol is 0), and then the lookup finds it.
EVAL_HOT static inline Value local_ref(const Node* k, EnvNode* e) {
  EnvNode* c = e;
  for (uint32_t d = k->depth; d && c; d--) c = c->next;
  if (c && c->sym == k->sym) [[likely]]
    return c->val;
  return env_lookup_both(k->sym, e);
}

// The node that binds the name of a GLOBAL or SET node k outside the body's
// own names: the `skip` nodes above it bind other names (or are forwarders
// of them), so the search may start below them. What a search found is
// remembered in k: a search from a given heap node finds the same node until
// the index changes (a global is defined, a name is first bound elsewhere) or
// memory is given back, both of which advance env_bind_epoch.
[[gnu::noinline]] static EnvNode* free_binding(const Node* k, EnvNode* e) {
  EnvNode* c = e;
  for (uint32_t d = k->skip; d && c; d--) c = c->next;
  if (k->cache_epoch == env_bind_epoch && k->from == c && c) return k->cached;
  EnvNode* found = nullptr;
  EnvNode* from = c;
  for (int i = 0; i < 4 && c; i++, c = c->next)
    if (c->sym == k->sym) {
      found = c;
      break;
    }
  bool any_chain = false;  // found whatever the chain: the index knows it
  if (!found) {
    found = env_index_hit(k->sym);
    any_chain = found != nullptr;
    if (!found) found = env_find_both(k->sym, e);
  }
  if (any_chain || (from && !in_frame_stack(from))) {
    k->cached = found;
    k->from = any_chain ? nullptr : from;
    k->cache_epoch = env_bind_epoch;
    k->any_chain_epoch = any_chain ? env_bind_epoch : 0;
  }
  return found;
}

// The node that binds the name of a GLOBAL or SET node k, known without a
// search from c, the node below the body's own names; else null. The first
// node there binds the name when its symbol is the name's: what a closure
// sees of the frame it was made in, whichever frame that is.
EVAL_HOT static inline EnvNode* binding_below(const Node* k, EnvNode* c) {
  if (c && c->sym == k->sym) return c;
  if (k->cache_epoch == env_bind_epoch && c == k->from) return k->cached;
  return nullptr;
}

// The node that binds the name of a GLOBAL or SET node k: what free_binding
// finds, most often without its call.
EVAL_HOT static inline EnvNode* binding_of(const Node* k, EnvNode* e) {
  if (k->any_chain_epoch == env_bind_epoch) [[likely]]
    return k->cached;
  EnvNode* c = e;
  for (uint32_t d = k->skip; d && c; d--) c = c->next;
  if (EnvNode* b = binding_below(k, c)) return b;
  return free_binding(k, e);
}

EVAL_HOT static inline Value global_ref(const Node* k, EnvNode* e) { return binding_of(k, e)->val; }

static inline void set_ref(const Node* k, Value v, EnvNode* e) {
  if (k->depth != NO_DEPTH) {
    EnvNode* c = e;
    for (uint32_t d = k->depth; d && c; d--) c = c->next;
    if (c && c->sym == k->sym) {
      c->val = v;
      return;
    }
    env_set_both(k->sym, v, e);
    return;
  }
  binding_of(k, e)->val = v;
}

[[gnu::noinline]] static Value operand_slow(const Node* k, EnvNode* e);

EVAL_HOT static inline Value operand(const Node* k, EnvNode* e) {
  if (k->op == Op::LOCAL) return local_ref(k, e);
  if (k->op == Op::CONST) return k->value;
  if (k->op == Op::GLOBAL) return global_ref(k, e);
  return operand_slow(k, e);
}

// The operator of an application: nearly always a global name.
EVAL_HOT static inline Value operator_ref(const Node* k, EnvNode* e) {
  if (k->op == Op::GLOBAL) [[likely]]
    return global_ref(k, e);
  return operand(k, e);
}

// The builtin f of the application n called with the values v, which did
// not suit it in place, as a list on the frame stack (every such builtin
// only reads its list), so that every error is the builtin's own. The call
// is noted for the backtrace by the evaluation at `here`.
[[gnu::noinline]] static Value prim_call(const Node* n, Value f, Value a, Value b, Value c,
                                         uintptr_t here) {
  const Value v[3] = {a, b, c};
  uint32_t args = n->count - 1;
  Value* cells = frame_alloc(2 * args, here);
  for (uint32_t i = 0; i < args; i++) {
    cells[2 * i] = v[i];
    cells[2 * i + 1] = i + 1 < args ? tag_ptr(cells + 2 * i + 2, TAG_PAIR) : VAL_NIL;
  }
  if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, n->form);
  Value r = call_builtin(f, tag_ptr(cells, TAG_PAIR));
  frame_sp = cells;
  return r;
}

// prim_call outside tail position: noted as an evaluation of its own.
[[gnu::noinline]] static Value prim_call_nested(const Node* n, Value f, Value a, Value b, Value c) {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  BacktraceScope trace(reinterpret_cast<const void*>(here));
  return prim_call(n, f, a, b, c, here);
}

// The application n of `list` to the values a, b, c (as many as it has
// operands): a new list, as `list` would return.
EVAL_HOT static inline Value list_of(const Node* n, Value a, Value b, Value c) {
  Value out = n->count > 3 ? make_pair(c, VAL_NIL) : VAL_NIL;
  if (n->count > 2) out = make_pair(b, out);
  return make_pair(a, out);
}

// The operands of the application n of the builtin it was analysed for,
// evaluated left to right into a, b, c; true when they suit it in place and
// `out` holds the result.
EVAL_HOT static inline bool prim_values(const Node* n, EnvNode* e, Value& a, Value& b, Value& c,
                                        Value& out) {
  Node* const* k = n->kids;
  a = operand(k[1], e);
  b = n->count > 2 ? operand(k[2], e) : 0;
  c = n->count > 3 ? operand(k[3], e) : 0;
  if (n->prim == BI_LIST) {
    out = list_of(n, a, b, c);
    return true;
  }
  bool done;
  out = prim_compute(n->prim, a, b, c, done);
  return done;
}

// True when the application n must be left to the general evaluator: an
// arena counts every allocation, or a macro was defined since n was analysed.
static inline bool app_stale(const Node* n) {
  if (allocation_counted()) return true;
  if constexpr (BUILD_FULL) return n->macro_epoch != env_macro_epoch;
  return false;
}

// The application n, analysed as one of a builtin, outside tail position.
EVAL_HOT static inline Value prim_nested(const Node* n, EnvNode* e) {
  if (app_stale(n)) return eval_node(n, e);
  Value f = operator_ref(n->kids[0], e);
  // Another value now: the general application, which looks the name up
  // again (a lookup has no effect).
  if (f != make_builtin(n->prim)) return eval_node(n, e);
  Value a, b, c, out;
  if (prim_values(n, e, a, b, c, out)) [[likely]]
    return out;
  return prim_call_nested(n, f, a, b, c);
}

[[gnu::noinline]] static Value eval_prim(const Node* n, EnvNode* e) {
  stack_check("eval");
  return prim_nested(n, e);
}

// operand, with an application of a builtin computed here rather than in a
// call of its own: for the places where most such applications are, a test
// and the operands of a call.
EVAL_HOT static inline Value operand_hot(const Node* k, EnvNode* e) {
  if (k->op != Op::APP || k->prim == NO_PRIM) return operand(k, e);
  return prim_nested(k, e);
}

// The tree for a call of closure f from the application n, remembered by n.
static inline Tree* tree_for(const Node* n, Value f) {
  // The same closure while no sweep has run (which might free it and give
  // its address to another): the same body and parameters.
  bool current = n->seen_generation == tree_generation && n->seen_epoch == env_macro_epoch;
  if (n->seen_closure == f && current) [[likely]]
    return n->seen_tree;
  Value body = closure_body(f), params = closure_params(f);
  n->seen_closure = f;
  if (n->seen_body == body && n->seen_params == params && current) return n->seen_tree;
  Tree* t = tree_find(f);
  n->seen_body = body;
  n->seen_params = params;
  n->seen_tree = t;
  n->seen_leaf = t && t->leaf;
  n->seen_generation = tree_generation;
  n->seen_epoch = env_macro_epoch;
  return t;
}

// True when the application n of a closure with tree t binds its frame
// directly (bind_fixed): t is direct and n gives every parameter a value.
static inline bool direct_call(const Tree* t, const Node* n) { return n->count >= t->direct_from; }

// A binding node written field by field (no temporary object).
static inline void node_set(EnvNode* n, Value sym, Value val, EnvNode* next) {
  n->sym = sym;
  n->val = val;
  n->next = next;
}

// The frame of a call of closure f, whose tree t has at most four
// parameters and no rest parameter, bound to v0 to v3 at `mark`, where the
// frame stack then ends: gives the new chain.
EVAL_HOT static inline EnvNode* bind_fixed(Value f, const Tree* t, Value v0, Value v1, Value v2,
                                           Value v3, Value* mark, uintptr_t here) {
  uint32_t nodes = t->fixed;
  Value* room = mark + 3 * nodes;
  if (frame_sp < room) frame_alloc(static_cast<uint64_t>(room - frame_sp), here);
  frame_sp = room;
  EnvNode* node = reinterpret_cast<EnvNode*>(mark);
  EnvNode* c = closure_env(f);
  if (nodes == 1) {
    node_set(node, t->names[0], v0, c);
    return node;
  }
  switch (nodes) {
    case 4:
      node_set(node + 3, t->names[3], v3, node + 2);
      [[fallthrough]];
    case 3:
      node_set(node + 2, t->names[2], v2, node + 1);
      [[fallthrough]];
    case 2:
      node_set(node + 1, t->names[1], v1, node);
      [[fallthrough]];
    case 1:
      node_set(node, t->names[0], v0, c);
      return node + nodes - 1;
    default:
      return c;
  }
}

// The operands k to end of a direct call of a closure with `nodes`
// parameters, left to right: the first `nodes` values into v; the surplus
// are evaluated, their values ignored.
EVAL_HOT static inline void operand_values(uint32_t nodes, Node* const* k, Node* const* end,
                                           EnvNode* e, Value* v) {
  if (nodes > 0) v[0] = operand_hot(*k++, e);
  if (nodes > 1) v[1] = operand_hot(*k++, e);
  if (nodes > 2) v[2] = operand_hot(*k++, e);
  if (nodes > 3) v[3] = operand_hot(*k++, e);
  for (; k != end; k++) operand(*k, e);
}

// call_in_frame for a compiled call, with operands k to end, of a closure
// whose tree t has at most four parameters and no rest parameter, and no
// more parameters than operands: the values wait in the native frame, then
// the nodes are written at `mark`. The caller charges the nodes.
EVAL_HOT static inline EnvNode* bind_operands_fixed(Value f, const Tree* t, Node* const* k,
                                                   Node* const* end, EnvNode* e, Value* mark,
                                                   uintptr_t here) {
  Value v[4] = {0, 0, 0, 0};
  operand_values(t->fixed, k, end, e, v);
  return bind_fixed(f, t, v[0], v[1], v[2], v[3], mark, here);
}

// The frame of a leaf's call, whose values wait in the native frame of
// leaf_call: its nodes are written on the frame stack only when a part of the
// body needs the chain (a name not of the frame, an application the general
// evaluator must take), so that most such calls write none.
struct LeafFrame {
  Value f;
  const Tree* t;
  uint32_t nodes;  // t->fixed, the values in v
  EnvNode* outer;  // the closure's chain, which the frame's nodes lead to
  Value* base;     // where the nodes go
  uintptr_t here;
  EnvNode* chain = nullptr;
  uint64_t node_words = 0;
  Value v[4];

  EnvNode* env() {
    if (!chain) [[unlikely]] {
      Value w[4] = {0, 0, 0, 0};
      for (uint32_t i = 0; i < nodes; i++) w[i] = v[i];
      chain = bind_fixed(f, t, w[0], w[1], w[2], w[3], base, here);
      charge_frame_nodes(node_words, nodes);
    }
    return chain;
  }
};

[[gnu::noinline]] static Value leaf_prim(const Node* n, LeafFrame& lf);

// A part of a leaf body, in the frame lf: a parameter is its value, and a
// global's search starts at the closure's chain, where the search from the
// frame's nodes would arrive.
EVAL_HOT static inline Value leaf_value(const Node* k, LeafFrame& lf) {
  uint32_t nodes = lf.nodes;
  if (k->op == Op::LOCAL && k->depth < nodes) return lf.v[nodes - 1 - k->depth];
  if (k->op == Op::CONST) return k->value;
  if (k->op == Op::GLOBAL && k->skip == nodes) {
    if (k->any_chain_epoch == env_bind_epoch) [[likely]]
      return k->cached->val;
    if (EnvNode* b = binding_below(k, lf.outer)) return b->val;
    return free_binding(k, lf.env())->val;
  }
  if (k->prim != NO_PRIM) return leaf_prim(k, lf);  // only applications have one
  return operand(k, lf.env());
}

// An application of a builtin in a leaf body, as prim_nested computes it.
EVAL_HOT static inline Value leaf_prim_here(const Node* n, LeafFrame& lf) {
  if (app_stale(n)) return eval_node(n, lf.env());
  Value f = leaf_value(n->kids[0], lf);
  if (f != make_builtin(n->prim)) return eval_node(n, lf.env());
  Node* const* k = n->kids;
  Value a = leaf_value(k[1], lf);
  Value b = n->count > 2 ? leaf_value(k[2], lf) : 0;
  Value c = n->count > 3 ? leaf_value(k[3], lf) : 0;
  if (n->prim == BI_LIST) return list_of(n, a, b, c);
  bool done;
  Value out = prim_compute(n->prim, a, b, c, done);
  if (done) [[likely]]
    return out;
  return prim_call_nested(n, f, a, b, c);
}

// leaf_prim_here in a call of its own, for the applications inside others.
[[gnu::noinline]] static Value leaf_prim(const Node* n, LeafFrame& lf) {
  stack_check("eval");
  return leaf_prim_here(n, lf);
}

// The application k outside tail position, of a closure whose body is a
// leaf (a constant, a name, or a builtin computed in place): the body is
// evaluated here from the values of the operands (see LeafFrame). The body
// makes no call in tail position, so it needs no evaluation loop of its own.
[[gnu::noinline]] static Value leaf_call(const Node* k, EnvNode* e) {
  const Node* op = k->kids[0];
  // Only an operator that is a name: looking it up again has no effect.
  if ((op->op != Op::GLOBAL && op->op != Op::LOCAL) || app_stale(k)) return eval_node(k, e);
  Value f = operator_ref(op, e);
  if (!is_closure(f)) return eval_node(k, e);
  const Tree* t = tree_for(k, f);
  if (!t || !t->leaf || !direct_call(t, k)) return eval_node(k, e);
  stack_check("eval");
  if (interrupt_pending) interrupt_raise();
  Value running = t->key;  // kept live to the end, where the collector sees it
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  BacktraceScope trace(reinterpret_cast<const void*>(here));
  uint32_t nodes = t->fixed;
  LeafFrame lf;  // its values are written as the operands are evaluated
  lf.f = f;
  lf.t = t;
  lf.nodes = nodes;
  lf.outer = closure_env(f);
  lf.base = frame_sp;
  lf.here = here;
  operand_values(nodes, k->kids + 1, k->kids + k->count, e, lf.v);
  if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, k->form);
  const Node* body = t->body;
  Value r = body->prim != NO_PRIM ? leaf_prim_here(body, lf) : leaf_value(body, lf);
  frame_sp = lf.base;
  frame_node_words -= lf.node_words;
  asm volatile("" : : "g"(running));
  return r;
}

// True for an application of a closure where the tree last called was a
// leaf (tree_for remembers it): like a shallow node, it needs no evaluation
// of its own.
static inline bool leaf_site(const Node* k) {
  return k->seen_leaf && k->seen_generation == tree_generation && k->prim == NO_PRIM;
}

// A compiled evaluation outside tail position that is not a name or a
// constant.
[[gnu::noinline]] static Value operand_slow(const Node* k, EnvNode* e) {
  if (k->op == Op::APP) {
    if (k->prim != NO_PRIM) return eval_prim(k, e);
    // leaf_site, whose first tests were just made.
    if (k->seen_leaf && k->seen_generation == tree_generation) return leaf_call(k, e);
  }
  return eval_node(k, e);
}

// ---------------------------------------------------------------------------
// Operands of an application: the operand nodes of an application, or
// values already evaluated. `more` tells whether one is left, `next`
// evaluates it, `done` checks the end, `rest` gives the values of all that
// are left as a new list.

struct NodeOperands {
  Node* const* k;
  Node* const* end;
  bool more() const { return k != end; }
  EVAL_HOT Value next(EnvNode* e) { return operand(*k++, e); }
  void done() const {}
  Value rest(EnvNode* e) {
    ListBuilder values;
    while (k != end) values.push(operand(*k++, e));
    return values.head;
  }
  uint64_t count_up_to(uint64_t most) const {
    uint64_t n = static_cast<uint64_t>(end - k);
    return n < most ? n : most;
  }
};

// The argument list in `cells` (2 * FRAME_ARGS words of the frame stack):
// the values of the operands, left to right, as pairs that end in the empty
// list. Operands beyond FRAME_ARGS go into heap pairs that the last frame
// pair leads to.
template <class Ops>
EVAL_HOT static inline Value eval_list_in_frame(Ops ops, EnvNode* e, Value* cells) {
  Value* c = cells;
  for (; ops.more(); c += 2) {
    if (c == cells + 2 * FRAME_ARGS) {
      c[-1] = ops.rest(e);
      return tag_ptr(cells, TAG_PAIR);
    }
    c[0] = ops.next(e);
    c[1] = tag_ptr(c + 2, TAG_PAIR);
  }
  ops.done();
  if (c == cells) return VAL_NIL;
  c[-1] = VAL_NIL;
  return tag_ptr(cells, TAG_PAIR);
}

// bind_params for an argument list in the frame: a rest parameter, which
// keeps the remaining pairs, gets a heap copy of them. `complete` tells
// whether every parameter was bound.
static inline EnvNode* bind_frame_args(Value closure, Value args, bool& complete) {
  EnvNode* c = closure_env(closure);
  Value p = closure_params(closure);
  for (;;) {
    if (is_sym(p)) {
      ListBuilder rest;
      for (; is_pair(args); args = cdr(args)) rest.push(car(args));
      complete = true;
      return env_push_param(p, rest.head, c);
    }
    if (!is_pair(p) || !is_pair(args)) {
      complete = !is_pair(p);
      return c;
    }
    c = env_push_param(car(p), car(args), c);
    p = cdr(p);
    args = cdr(args);
  }
}

// Named let: the loop closure sees itself through node N, the loop
// variables are pushed on N, and the first pass through the body is not a
// call. The inits are evaluated in e, each before its name is taken; a
// malformed binding ends the form after the inits before it. Gives the loop
// closure.
static Value named_let(const Node* n, EnvNode*& e) {
  Value form = n->form;
  Value rest = cdr(cdr(form));
  Value name = car(cdr(form));
  Value bindings = car(rest);
  ListBuilder names, inits;
  for (uint32_t i = 0; i < n->count; i++, bindings = cdr(bindings)) {
    inits.push(operand(n->kids[i], e));
    names.push(car(car(bindings)));
  }
  if (n->flags & MALFORMED_AFTER) malformed(form);
  Value params = names.head, vals = inits.head;
  Value loop = make_closure(params, wrap_begin(cdr(rest)), e);
  EnvNode* c = env_define(name, loop, e);
  set_closure_env(loop, c);
  for (; params != VAL_NIL; params = cdr(params), vals = cdr(vals))
    c = env_define(car(params), car(vals), c);
  e = c;
  return loop;
}

// A call of a closure whose frame goes on the frame stack, in tail
// position: the operands are evaluated into words above the room the new
// frame needs, then the frame is built at `mark`, where the evaluation's own
// frame (now done with) began.
template <class Ops>
static inline EnvNode* call_in_frame(Value f, Ops ops, EnvNode* e, Value* mark, uintptr_t here,
                                     uint64_t& node_words, bool& complete) {
  uint64_t nodes = 0;
  Value p = closure_params(f);
  for (; is_pair(p); p = cdr(p)) nodes++;
  if (is_sym(p)) nodes++;
  charge_frame_nodes(node_words, nodes);
  Value* room = mark + 3 * nodes;
  if (frame_sp < room) frame_alloc(static_cast<uint64_t>(room - frame_sp), here);
  Value* vals = frame_sp;
  while (ops.more()) {
    Value v = ops.next(e);
    *frame_alloc(1, here) = v;
  }
  ops.done();
  Value* end = frame_sp;
  EnvNode* c = closure_env(f);
  EnvNode* node = reinterpret_cast<EnvNode*>(mark);
  p = closure_params(f);
  for (;;) {
    if (is_sym(p)) {
      ListBuilder rest;
      for (; vals < end; vals++) rest.push(*vals);
      *node = {p, rest.head, c};
      c = node++;
      complete = true;
      break;
    }
    if (!is_pair(p) || vals == end) {
      complete = !is_pair(p);
      break;
    }
    *node = {car(p), *vals++, c};
    c = node++;
    p = cdr(p);
  }
  frame_sp = reinterpret_cast<Value*>(node);
  return c;
}

// The call of closure f with the operands `ops`: binds the parameters and
// gives the new chain; `complete` tells whether every parameter was bound.
// `call` is the application, for the backtrace.
template <class Ops>
[[gnu::noinline]] static EnvNode* call_closure(Value f, Ops ops, EnvNode* e, const Tree* t,
                                               Value call, Value* mark, uintptr_t here,
                                               uint64_t& node_words, bool& complete) {
  bool keeps_nothing = t ? t->keeps_nothing : frame_body_keeps_nothing(closure_body(f));
  if (!allocation_counted() && keeps_nothing) {
    e = call_in_frame(f, ops, e, mark, here, node_words, complete);
    if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, call);
    return e;
  }
  complete = false;
  if (allocation_counted()) {
    e = bind_params(f, ops.rest(e));
  } else {
    Value* cells = frame_alloc(2 * ops.count_up_to(FRAME_ARGS), here);
    e = bind_frame_args(f, eval_list_in_frame(ops, e, cells), complete);
  }
  if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, call);
  frame_sp = mark;
  frame_node_words -= node_words;
  node_words = 0;
  return e;
}

// The call of builtin (or non-procedure) f with the operands `ops`.
template <class Ops>
[[gnu::noinline]] static Value call_other(Value f, Ops ops, EnvNode* e, Value call,
                                          uintptr_t here) {
  if (!allocation_counted() && is_builtin(f) && builtin_number(f) < BI_COUNT &&
      bi_reads_args_only[builtin_number(f)]) {
    Value* cells = frame_alloc(2 * ops.count_up_to(FRAME_ARGS), here);
    Value args = eval_list_in_frame(ops, e, cells);
    if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, call);
    return call_builtin(f, args);
  }
  Value args = ops.rest(e);
  if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, call);
  if (is_builtin(f)) return call_builtin(f, args);
  die_text_about(err_not_proc, "the value called", f);  // after the operands' effects
}

// ---------------------------------------------------------------------------
// Evaluations suspended on the frame stack. Below stack_nest_limit, a loop
// of nodes evaluates a part of a node that may call a closure (one that is
// not `shallow`: the test of an IF, an operand, a let's init, a form of a
// sequence...) without a nested activation: it writes what it was doing as a
// record on the frame stack and starts the part as a new evaluation, whose
// words begin above the record. When that evaluation has
// its value, it gives back its words, and the record's evaluation goes on.
// An application's values wait on the frame stack below the record, its
// operator's first. Deep recursion through compiled calls thus costs a
// record, those values and the frame's nodes, and no native stack.

// An evaluation that waits for the value of a part of node n.
struct Suspended {
  const Node* n;
  EnvNode* e;
  Value* mark;          // its frame-stack words begin here (the activation's: at its base)
  Value running;        // the key of the tree it runs
  uint32_t index;       // the part being evaluated
  uint32_t node_words;  // the heap words its frame-stack nodes stand for
};
static constexpr uint64_t SUSPENDED_WORDS = sizeof(Suspended) / sizeof(Value);

// The evaluation in progress in an activation's loop of nodes. `here` is
// what stands for it in the backtrace and owns its frame-stack words: the
// activation's native frame, or for a suspended part the start of its words.
struct Run {
  const Node* n;
  EnvNode* e;
  Value* mark;
  uintptr_t here;
  uint64_t node_words;
  Value running;
};

// Suspends the evaluation r, which waits for its part `index`, and starts
// the evaluation of part k.
template <bool room_checked = false>
EVAL_HOT static inline void suspend(Run& r, uint32_t index, const Node* k) {
  Value* words = frame_sp;
  if (room_checked)
    frame_sp += SUSPENDED_WORDS;
  else
    words = frame_alloc(SUSPENDED_WORDS, r.here);
  auto* s = reinterpret_cast<Suspended*>(words);
  s->n = r.n;
  s->e = r.e;
  s->mark = r.mark;
  s->running = r.running;
  s->index = index;
  s->node_words = static_cast<uint32_t>(r.node_words);
  r.mark = frame_sp;
  r.here = reinterpret_cast<uintptr_t>(r.mark);
  r.node_words = 0;
  r.running = 0;
  r.n = k;
}

// The value of part i of the node r.n in v: false when the part may call a
// closure and, with `suspends`, r was suspended for it instead.
template <bool suspends>
EVAL_HOT static inline bool part_value(Run& r, uint32_t i, Value& v) {
  const Node* k = r.n->kids[i];
  if (suspends && !k->shallow) {
    suspend(r, i, k);
    return false;
  }
  v = operand(k, r.e);
  return true;
}

// The compiled node r.n in tail position, for the forms the loop meets less
// often than an application or a test, from its part `at` on, whose value is
// v (at -1: from the start): true with r's value in out, false when r goes on
// with the node r.n (its next part, or what it ends with).
template <bool suspends>
static bool cold_parts(Run& r, int64_t at, Value v, Value& out) {
  const Node* n = r.n;
  Node* const* k = n->kids;
  uint32_t next = static_cast<uint32_t>(at + 1);
  switch (n->op) {
    case Op::BEGIN: {
      uint32_t last = n->count - 1;
      for (uint32_t i = next; i < last; i++) {
        if (!part_value<suspends>(r, i, v)) return false;
        // A whole form's sequence: what that evaluation left in frames now
        // dead must not look, to a conservative scan of the frames that
        // come next, like data still held (heap-restore, an arena's escape
        // test).
        if (n->whole_form) stack_clear_below<2048>();
      }
      r.n = k[last];
      return false;
    }
    case Op::AND:
    case Op::OR: {
      bool is_and = n->op == Op::AND;
      uint32_t last = n->count - 1;
      for (uint32_t i = next;; i++) {
        if (i > next || at >= 0) {
          if (is_and && !is_truthy(v)) {
            out = VAL_FALSE;
            return true;
          }
          if (!is_and && is_truthy(v)) {
            out = v;
            return true;
          }
        }
        if (i == last) break;
        if (!part_value<suspends>(r, i, v)) return false;
      }
      r.n = k[last];
      return false;
    }
    case Op::WHEN:
    case Op::UNLESS:
      if (at < 0 && !part_value<suspends>(r, 0, v)) return false;
      if (is_truthy(v) != (n->op == Op::WHEN)) {
        out = VAL_VOID;
        return true;
      }
      r.n = k[1];
      return false;
    case Op::COND:
      for (uint32_t i = at < 0 ? 0 : next - 1;; i += 2) {
        if (at < 0 || i > next - 1) {
          if (i >= n->count) break;
          if (k[i] && !part_value<suspends>(r, i, v)) return false;
        }
        if (!k[i] || is_truthy(v)) {
          r.n = k[i + 1];
          return false;
        }
      }
      out = VAL_VOID;
      return true;
    case Op::CASE: {
      if (at < 0 && !part_value<suspends>(r, 0, v)) return false;
      for (uint32_t i = 1; i < n->count; i++) {
        Value data = n->syms[i - 1];
        bool chosen = data == sym_else_val;
        for (; !chosen && is_pair(data); data = cdr(data)) chosen = car(data) == v;
        if (chosen) {
          r.n = k[i];
          return false;
        }
        if (data != VAL_NIL) malformed(n->form);  // data neither a list nor else
      }
      out = VAL_VOID;
      return true;
    }
    case Op::LET:
    case Op::LET_STAR: {
      // c: the chain the names are bound on so far. For let* it is r.e, the
      // chain the next init is evaluated in; for let it waits in a word of
      // the frame stack, below a record suspended for an init.
      bool sequential = n->op == Op::LET_STAR;
      bool kept = suspends && !sequential;
      uint32_t inits = n->count - 1;
      EnvNode* c = r.e;
      if (kept && at < 0) *frame_alloc(1, r.here) = reinterpret_cast<Value>(c);
      if (kept && at >= 0) c = reinterpret_cast<EnvNode*>(frame_sp[-1]);
      for (uint32_t i = next;; i++) {
        if (i > 0) {
          c = env_define(n->syms[i - 1], v, c);
          if (sequential) r.e = c;
        }
        if (i == inits) break;
        if (kept) frame_sp[-1] = reinterpret_cast<Value>(c);
        if (!part_value<suspends>(r, i, v)) return false;
      }
      if (kept) frame_sp--;
      r.e = c;
      r.n = k[inits];
      return false;
    }
    case Op::LAMBDA:
      out = make_closure(n->value, wrap_begin(cdr(cdr(n->form))), r.e);
      return true;
    case Op::DEFINE:
      if (!n->count) v = VAL_VOID;
      if (n->count && at < 0 && !part_value<suspends>(r, 0, v)) return false;
      env_define_global(n->sym, v);
      out = VAL_VOID;
      return true;
    case Op::DEFINE_PROC:
      env_define_global(n->sym, make_closure(n->value, wrap_begin(cdr(cdr(n->form))), r.e));
      out = VAL_VOID;
      return true;
    case Op::SET:
      if (at < 0 && !part_value<suspends>(r, 0, v)) return false;
      set_ref(n, v, r.e);
      out = VAL_VOID;
      return true;
    default:
      return false;
  }
}

// cold_parts for a loop that suspends.
[[gnu::noinline]] static bool cold_parts_suspending(Run& r, int64_t at, Value v, Value& out) {
  return cold_parts<true>(r, at, v, out);
}

// The operands of the improper application n are evaluated, then it fails.
[[noreturn, gnu::noinline]] static void improper_application(const Node* n, EnvNode* e) {
  for (uint32_t i = 0; i < n->count; i++) operand(n->kids[i], e);
  die_error("eval", "improper argument list");
}

// The values of the unquoted parts of the quasiquote node n, in the order
// the expansion meets them; the parts the analysis did not reach are
// evaluated as datums.
struct QuasiParts {
  const Node* n;
  uint32_t next;
};
static Value quasi_part(void* parts, Value expr, EnvNode* e) {
  auto* q = static_cast<QuasiParts*>(parts);
  if (q->next < q->n->count) return operand(q->n->kids[q->next++], e);
  return eval(expr, e);
}

// The body of closure f, whose parameters are bound in e, as a whole form
// that finds its names by a search: the node to go on with, or null with
// the value in out when the body is a name or a constant.
static const Node* body_as_form(Value f, EnvNode* e, Value& running, Value& out) {
  Value body = closure_body(f);
  if (!is_pair(body)) {
    out = is_sym(body) ? env_lookup_both(body, e) : body;
    return nullptr;
  }
  const Tree* t = tree_of_form(body);
  running = t->key;
  return t->body;
}

// The use n of macro m: its expansion, run in tail position in e.
[[gnu::noinline]] static bool macro_use(const Node*& n, EnvNode*& e, Value m, Value& running,
                                        Value& out) {
  Value x = apply_proc_raw(m, cdr(n->form));
  // The expansion may keep its environment, which must then be on the heap.
  if (frame_sp != frame_base) frame_move_to_heap(e);
  if (!is_pair(x)) {
    out = is_sym(x) ? env_lookup_both(x, e) : x;
    return true;
  }
  const Tree* t = tree_of_form(x);
  running = t->key;
  n = t->body;
  return false;
}

// The nodes a loop meets less often than an application or a test, from
// the start, each part evaluated in place: as step_node.
[[gnu::noinline]] static bool step_node_cold(const Node*& n, EnvNode*& e, Value& running,
                                             Value& out) {
  switch (n->op) {
    case Op::MALFORMED:
      malformed(n->form);
    case Op::IMPROPER:
      improper_application(n, e);
    case Op::NAMED_LET: {
      Value loop = named_let(n, e);
      if (const Tree* t = tree_find(loop)) {
        running = t->key;
        n = t->body;
        return false;
      }
      n = body_as_form(loop, e, running, out);
      return n == nullptr;
    }
    case Op::MACRO:
      if constexpr (BUILD_FULL) {
        Value m = macro_lookup(n->sym);
        if (m != VAL_FALSE) return macro_use(n, e, m, running, out);
      }
      n = n->kids[0];  // no macro of that name now: an application
      return false;
    case Op::QUASIQUOTE:
      if constexpr (BUILD_FULL) {
        QuasiParts parts{n, 0};
        out = quasiquote_expand(n->value, e, quasi_part, &parts);
      }
      return true;
    case Op::DEFINE_MACRO:
      if constexpr (BUILD_FULL) out = eval_define_macro(n->form, e);
      return true;
    case Op::LAZY:
      n = lazy_body(n);
      return false;
    default: {
      Run r{n, e, nullptr, 0, 0, 0};
      bool given = cold_parts<false>(r, -1, 0, out);
      n = r.n;
      e = r.e;
      return given;
    }
  }
}

// A whole-form region, or an application whose shape may have changed,
// reached by an activation that runs analysed closure bodies only: an
// activation that takes whole forms runs it, nested, and the call this one
// noted is forgotten, as the next call it made would have replaced it.
[[gnu::noinline]] static Value hand_over(const Node* n, EnvNode* e, uintptr_t here);
// The same for the body of closure f, called with parameters left unbound
// or with no tree for them.
[[gnu::noinline]] static Value hand_over_body(Value f, EnvNode* e, uintptr_t here);

// The node n in tail position, not an application: true with its value in
// `out`, false when the evaluation goes on with node n. `forms`: the
// activation takes whole forms (see the head of this file).
template <bool forms>
EVAL_HOT static inline bool step_node(const Node*& n, EnvNode*& e, Value& running, uintptr_t here,
                                      Value& out) {
  Node* const* k = n->kids;
  if (n->op == Op::IF) [[likely]] {  // the way most bodies begin
    n = is_truthy(operand_hot(k[0], e)) ? k[1] : k[2];
    return false;
  }
  switch (n->op) {
    case Op::CONST:
      out = n->value;
      return true;
    case Op::LOCAL:
      out = local_ref(n, e);
      return true;
    case Op::GLOBAL:
      out = global_ref(n, e);
      return true;
    case Op::FORM:
      if constexpr (forms) {
        n = k[0];
        return false;
      }
      out = hand_over(n, e, here);
      return true;
    default:
      return step_node_cold(n, e, running, out);
  }
}

// True while the native stack has room for evaluations nested in
// activations of their own (see stack_nest_limit).
EVAL_HOT static inline bool nests() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > stack_nest_limit;
}

// True when all parameters of closure f are bound by `args` arguments.
static bool binds_every_parameter(Value f, uint64_t args) {
  Value p = closure_params(f);
  for (; is_pair(p); p = cdr(p), args--)
    if (args == 0) return false;
  return true;
}

// The application n in an activation that takes whole forms, when
// app_stale: a macro use if its head names a macro now; else, inside an
// arena, which counts every allocation, the application with its argument
// list and frame on the heap; else n, now current, is stepped again. As
// node_step.
[[gnu::noinline]] static bool app_whole(const Node*& n, EnvNode*& e, Value* mark, uintptr_t here,
                                        uint64_t& node_words, Value& running, Value& out) {
  if constexpr (BUILD_FULL) {
    if (n->macro_epoch != env_macro_epoch) {
      Value h = car(n->form);
      if (is_sym(h) && env_may_name_macro(h)) {
        Value m = macro_lookup(h);
        if (m != VAL_FALSE) return macro_use(n, e, m, running, out);
      }
      n->macro_epoch = env_macro_epoch;
      if (!allocation_counted()) return false;
    }
  }
  if (interrupt_pending) interrupt_raise();
  Value f = operand(n->kids[0], e);
  NodeOperands ops{n->kids + 1, n->kids + n->count};
  if (is_closure(f)) {
    bool complete;
    e = call_closure(f, ops, e, nullptr, n->form, mark, here, node_words, complete);
    if (binds_every_parameter(f, n->count - 1)) {
      if (const Tree* t = tree_find(f)) {
        running = t->key;
        n = t->body;
        return false;
      }
    }
    n = body_as_form(f, e, running, out);
    return n == nullptr;
  }
  out = call_other(f, ops, e, n->form, here);
  return true;
}

// A step of the node n in tail position of the evaluation whose
// frame-stack words begin at `mark` and which `here` stands for: true with
// the evaluation's value in `out`, false when it goes on with node n.
// `forms`: the activation takes whole forms; without it a whole form in
// tail position is handed to a nested activation, whose value is then this
// one's.
template <bool forms>
EVAL_HOT static inline bool node_step(const Node*& n, EnvNode*& e, Value* mark, uintptr_t here,
                                      uint64_t& node_words, Value& running, Value& out,
                                      bool suspends) {
  if (n->op != Op::APP) {
    if (step_node<forms>(n, e, running, here, out)) return true;
    if (n->op != Op::APP) return false;
  }
  if (n->deep & suspends) return false;  // the loop suspends its parts
  if (app_stale(n)) {
    if constexpr (forms) return app_whole(n, e, mark, here, node_words, running, out);
    out = hand_over(n, e, here);
    return true;
  }
  if (interrupt_pending) interrupt_raise();
  Value f = operator_ref(n->kids[0], e);
  if (f == make_builtin(n->prim)) {
    Value a1, a2, a3;
    if (prim_values(n, e, a1, a2, a3, out)) return true;
    out = prim_call(n, f, a1, a2, a3, here);
    return true;
  }
  if (is_closure(f)) {
    const Tree* t = tree_for(n, f);
    bool complete;
    if (t && direct_call(t, n)) {
      charge_frame_nodes(node_words, t->fixed);
      e = bind_operands_fixed(f, t, n->kids + 1, n->kids + n->count, e, mark, here);
      if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, n->form);
      running = t->key;
      n = t->body;
      return false;
    }
    e = call_closure(f, NodeOperands{n->kids + 1, n->kids + n->count}, e, t, n->form, mark, here,
                     node_words, complete);
    if (t && complete) {
      running = t->key;
      n = t->body;
      return false;
    }
    if constexpr (forms) {
      n = body_as_form(f, e, running, out);
      return n == nullptr;
    }
    out = hand_over_body(f, e, here);
    return true;
  }
  out = call_other(f, NodeOperands{n->kids + 1, n->kids + n->count}, e, n->form, here);
  return true;
}

// Operands on the frame stack, already evaluated.
struct ValueOperands {
  const Value* k;
  const Value* end;
  bool more() const { return k != end; }
  Value next(EnvNode*) { return *k++; }
  void done() const {}
  Value rest(EnvNode*) {
    ListBuilder values;
    while (k != end) values.push(*k++);
    return values.head;
  }
  uint64_t count_up_to(uint64_t most) const {
    uint64_t n = static_cast<uint64_t>(end - k);
    return n < most ? n : most;
  }
};

// apply_values for what is not a builtin computed in place or a closure
// called directly: the frame-stack values vals of the application r.n.
[[gnu::noinline]] static bool apply_values_cold(Run& r, Value* vals, Value& out) {
  const Node* n = r.n;
  Value f = vals[0];
  if (f == make_builtin(n->prim)) {
    Value a = vals[1], b = n->count > 2 ? vals[2] : 0, c = n->count > 3 ? vals[3] : 0;
    out = n->prim == BI_LIST ? list_of(n, a, b, c) : prim_call(n, f, a, b, c, r.here);
    return true;
  }
  ValueOperands ops{vals + 1, frame_sp};
  if (is_closure(f)) {
    const Tree* t = tree_for(n, f);
    bool complete;
    r.e = call_closure(f, ops, r.e, t, n->form, r.mark, r.here, r.node_words, complete);
    if (t && complete) {
      r.running = t->key;
      r.n = t->body;
      return false;
    }
    out = hand_over_body(f, r.e, r.here);
    return true;
  }
  out = call_other(f, ops, r.e, n->form, r.here);
  return true;
}

// The application r.n, whose operator and operands lie evaluated at the top
// of the frame stack, as node_step applies it: true with its value in out,
// false when r goes on with the body of the closure called.
EVAL_HOT static inline bool apply_values(Run& r, Value& out) {
  const Node* n = r.n;
  Value* vals = frame_sp - n->count;
  Value f = vals[0];
  if (f == make_builtin(n->prim) && n->prim != BI_LIST) {
    bool done;
    out = prim_compute(n->prim, vals[1], n->count > 2 ? vals[2] : 0, n->count > 3 ? vals[3] : 0,
                       done);
    if (done) [[likely]]
      return true;
  } else if (is_closure(f)) {
    const Tree* t = tree_for(n, f);
    if (t && direct_call(t, n)) [[likely]] {
      charge_frame_nodes(r.node_words, t->fixed);
      // The values are read before the nodes, which may cover them, are written.
      uint32_t nodes = t->fixed;
      Value v0 = nodes > 0 ? vals[1] : 0, v1 = nodes > 1 ? vals[2] : 0;
      Value v2 = nodes > 2 ? vals[3] : 0, v3 = nodes > 3 ? vals[4] : 0;
      frame_sp = vals;
      r.e = bind_fixed(f, t, v0, v1, v2, v3, r.mark, r.here);
      if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(r.here), f, n->form);
      r.running = t->key;
      r.n = t->body;
      return false;
    }
  }
  // The rest works on a copy, so that r itself can stay in registers.
  Run c = r;
  bool value = apply_values_cold(c, vals, out);
  r = c;
  return value;
}

// The operands of the application r.n from `index` on, then the
// application: true with its value in out, false when r goes on with a
// node (an operand that was suspended for, or a closure's body).
EVAL_HOT static inline bool app_operands(Run& r, uint32_t index, Value& out) {
  const Node* n = r.n;
  for (uint32_t i = index; i < n->count; i++) {
    const Node* k = n->kids[i];
    if (!k->shallow && !leaf_site(k)) {
      suspend<true>(r, i, k);
      return false;
    }
    Value v = operand_hot(k, r.e);
    *frame_sp++ = v;
  }
  return apply_values(r, out);
}

// The evaluation r, a suspended part, is done: the evaluation it was
// suspended for, in the activation whose words begin at `base` and whose
// native frame is `native`, becomes r again. Gives the part's index.
EVAL_HOT static inline uint32_t resume(Run& r, Value* base, uintptr_t native) {
  frame_sp = r.mark;
  frame_node_words -= r.node_words;
  if (backtrace_on) backtrace_leave(reinterpret_cast<const void*>(r.here));
  auto* s = reinterpret_cast<Suspended*>(r.mark) - 1;
  r.n = s->n;
  r.e = s->e;
  r.mark = s->mark;
  r.running = s->running;
  r.node_words = s->node_words;
  frame_sp = reinterpret_cast<Value*>(s);
  r.here = r.mark == base ? native : reinterpret_cast<uintptr_t>(r.mark);
  return s->index;
}

// The loop of an activation, whose frame-stack words begin at `mark`.
// `forms`: it takes whole forms. Without it, where the nodes hand over to a
// whole form in tail position, a nested activation takes the form and goes
// on with everything that follows in constant stack; with `suspends`, deep
// parts are suspended on the frame stack rather than nested, so that
// recursion through analysed calls takes no native stack.
template <bool forms, bool suspends>
EVAL_HOT static inline Value node_loop(const Node* n, EnvNode* e, Value* mark, uintptr_t here,
                                       uint64_t& node_words, Value& running) {
  Value out;
  if constexpr (!suspends) {
    for (;;)
      if (node_step<forms>(n, e, mark, here, node_words, running, out, false)) return out;
  } else {
    Value* const base = mark;
    const uintptr_t native = here;
    Run r{n, e, mark, here, node_words, running};
    for (;;) {
      bool given = false;  // out holds the value of the evaluation r
      uint32_t from = 0;   // the operand of the application r.n to go on from
      n = r.n;
      if (!n->deep) {
        if (!node_step<false>(r.n, r.e, r.mark, r.here, r.node_words, r.running, out, true))
          continue;
        given = true;
      } else if (n->op == Op::IF) {
        const Node* test = n->kids[0];
        if (leaf_site(test))
          r.n = is_truthy(leaf_call(test, r.e)) ? n->kids[1] : n->kids[2];
        else
          suspend(r, 0, test);
      } else if (n->op != Op::APP) {
        given = cold_parts_suspending(r, -1, 0, out);
      } else if (!app_stale(n)) {
        if (interrupt_pending) interrupt_raise();
        Value f = operator_ref(n->kids[0], r.e);
        // Room for the values and a record, checked once: the operands and
        // a record suspended for one of them never take more.
        *frame_alloc_room(1, n->count + SUSPENDED_WORDS, r.here) = f;
        from = 1;
      } else {
        out = hand_over(n, r.e, r.here);
        given = true;
      }
      // Until r goes on with a node: the operands from `from`, or else the
      // value `out` of r given to the evaluation it is a part of.
      for (;;) {
        if (from) {
          given = app_operands(r, from, out);
          from = 0;
        }
        if (!given) break;
        if (r.mark == base) {
          node_words = r.node_words;
          running = r.running;
          return out;
        }
        uint32_t index = resume(r, base, native);
        if (r.n->op == Op::IF) {
          r.n = is_truthy(out) ? r.n->kids[1] : r.n->kids[2];
          given = false;
        } else if (r.n->op == Op::APP) {
          *frame_sp++ = out;  // where the record was
          from = index + 1;
        } else {
          given = cold_parts_suspending(r, index, out, out);
        }
      }
    }
  }
}

// One evaluation: the frame-stack words from `mark` up are its own.
// `forms`: it takes whole forms; `suspends`: it suspends its deep parts.
// `running` is the key of the tree of n, or the datum it was analysed from.
template <bool forms, bool suspends = false>
EVAL_HOT static inline Value activation(const Node* n, EnvNode* e, Value running) {
  stack_check("eval");
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  Value* mark = frame_sp;
  if (mark != frame_base && here >= frame_owner) {
    mark = frame_sp = frame_base;
    frame_node_words = 0;
    frame_node_check_at = 0;
  }
  uint64_t node_words = 0;  // heap words this evaluation's frame-stack nodes stand for
  BacktraceScope trace(reinterpret_cast<const void*>(here));
  // The key of the tree being run, kept live to the end, where the
  // collector sees it.
  Value v = node_loop<forms, suspends>(n, e, mark, here, node_words, running);
  asm volatile("" : : "g"(running));
  frame_sp = mark;
  frame_node_words -= node_words;
  return v;
}

Value eval(Value x, EnvNode* e) {
  if (!is_pair(x)) {
    stack_check("eval");
    return is_sym(x) ? env_lookup_both(x, e) : x;
  }
  Tree* t = datum_tree(x);
  Value v = activation<true>(t->body, e, x);
  datum_tree_release(t);
  return v;
}

Value eval_body_as_form(Value f, EnvNode* e) {
  Value body = closure_body(f);
  if (!is_pair(body)) {
    stack_check("eval");
    return is_sym(body) ? env_lookup_both(body, e) : body;
  }
  const Tree* t = tree_of_form(body);
  return activation<true>(t->body, e, t->key);
}

Value eval_closure_body(Value f, EnvNode* e, Value args) {
  if (!allocation_counted()) {
    Value p = closure_params(f);
    for (; is_pair(p) && is_pair(args); p = cdr(p)) args = cdr(args);
    if (!is_pair(p)) {
      if (const Tree* t = tree_find(f)) {
        Value running = t->key;  // kept live to the end, where the collector sees it
        Value v = eval_node(t->body, e);
        asm volatile("" : : "g"(running));
        return v;
      }
    }
  }
  return eval_body_as_form(f, e);
}

[[gnu::noinline]] static Value hand_over(const Node* n, EnvNode* e, uintptr_t here) {
  if (backtrace_on) backtrace_leave(reinterpret_cast<const void*>(here));
  return activation<true>(n, e, 0);
}

[[gnu::noinline]] static Value hand_over_body(Value f, EnvNode* e, uintptr_t here) {
  if (backtrace_on) backtrace_leave(reinterpret_cast<const void*>(here));
  return eval_body_as_form(f, e);
}

// An activation of its own for the loop that suspends, so that the frame of
// the nesting one, which every level of nesting pays, stays small.
[[gnu::noinline]] static Value eval_node_suspending(const Node* n, EnvNode* e) {
  return activation<false, true>(n, e, 0);
}

// A part of a whole form, and every part inside an arena (which counts
// every allocation), is evaluated by an activation that takes whole forms.
[[gnu::noinline]] static Value eval_node(const Node* n, EnvNode* e) {
  if (n->whole_form || allocation_counted()) return activation<true>(n, e, 0);
  if (!nests()) return eval_node_suspending(n, e);
  return activation<false>(n, e, 0);
}
