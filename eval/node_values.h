#pragma once
// The values of nodes evaluated outside tail position: names found by
// position or by a search, builtins computed in place, and calls of
// procedures whose body is a leaf, evaluated where they stand.
// A part of the evaluation loop's own unit: included once, by
// eval/eval.cpp, after the parts before it (frame_stack.h, node_values.h,
// calls.h, in this order), whose names it uses.

// ---------------------------------------------------------------------------
// Nodes evaluated outside tail position.

[[gnu::noinline]] static Value eval_node(const Node* n, EnvNode* e);
[[gnu::noinline]] static Value eval_prim(const Node* n, EnvNode* e);

// The node `depth` nodes down chain c, or null.
EVAL_HOT static inline EnvNode* chain_at(EnvNode* c, uint32_t depth) {
  for (; depth && c; depth--) c = c->next;
  return c;
}

// A name resolved to a depth of the chain: the node there binds it unless
// the frame was moved to the heap (its nodes are then forwarders, whose
// symbol is 0), and then the lookup finds it.
EVAL_HOT static inline Value local_ref(const Node* k, EnvNode* e) {
  EnvNode* c = chain_at(e, k->depth);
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
  EnvNode* c = chain_at(e, k->skip);
  if (k->cache_epoch == env_bind_epoch && k->from == c && c) return k->cached;
  EnvNode* from = c;
  // Found whatever the chain: the index knows it (a walk that met the node
  // early would find the same).
  EnvNode* found = env_index_hit(k->sym);
  bool any_chain = found != nullptr;
  for (int i = 0; !found && i < 4 && c; i++, c = c->next)
    if (c->sym == k->sym) found = c;
  if (!found) found = env_find_both(k->sym, e);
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
  if (EnvNode* b = binding_below(k, chain_at(e, k->skip))) return b;
  return free_binding(k, e);
}

EVAL_HOT static inline Value global_ref(const Node* k, EnvNode* e) { return binding_of(k, e)->val; }

static inline void set_ref(const Node* k, Value v, EnvNode* e) {
  if (k->depth != NO_DEPTH) {
    EnvNode* c = chain_at(e, k->depth);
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

// True when the application n must be taken as a whole form (app_whole in
// eval/eval.cpp): an arena counts every allocation, or a macro was defined
// since n was last looked at, so that its head may name one now.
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

// The trees of the closures called last, one for each of a few bodies:
// valid while no tree was freed or set aside and no macro defined since.
struct CalledTree {
  Value closure, body, params;
  Tree* tree;
  uint64_t generation, epoch;
};
static constexpr uint64_t CALLED_TREE_BITS = 4;
static CalledTree called_trees[uint64_t{1} << CALLED_TREE_BITS];

// tree_find for closure f, most often without its search: the closure
// called last with f's body, or another closure of the same lambda made in
// a chain of the same names.
[[gnu::noinline]] static Tree* tree_of_closure(Value f) {
  Value body = closure_body(f);
  CalledTree& a = called_trees[(body * 0x9E3779B97F4A7C15ull) >> (64 - CALLED_TREE_BITS)];
  if (a.generation == tree_generation && a.epoch == env_macro_epoch) [[likely]] {
    if (a.closure == f) return a.tree;
    Tree* t = a.tree;
    if (t && body == a.body && closure_params(f) == a.params && outer_matches(t, closure_env(f))) {
      a.closure = f;
      return t;
    }
  }
  Tree* t = tree_find(f);
  a = {f, body, closure_params(f), t, tree_generation, env_macro_epoch};
  return t;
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
  if (n->seen_body == body && n->seen_params == params && current) {
    // Another closure of the same lambda: most often made in a chain of the
    // same names.
    Tree* seen = n->seen_tree;
    if (!seen || outer_matches(seen, closure_env(f))) [[likely]]
      return seen;
  }
  Tree* t = tree_of_closure(f);
  n->seen_body = body;
  n->seen_params = params;
  n->seen_tree = t;
  n->seen_leaf = t && t->leaf;
  n->seen_generation = tree_generation;
  n->seen_epoch = env_macro_epoch;
  return t;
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

// call_in_frame for an analysed call, with operands k to end, of a closure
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

// A part of a leaf body, in the frame lf: a parameter is its value; a name
// below the parameters, found by position, and a global's search start in
// the closure's chain, where a walk from the frame's nodes would arrive.
EVAL_HOT static inline Value leaf_value(const Node* k, LeafFrame& lf) {
  uint32_t nodes = lf.nodes;
  if (k->op == Op::LOCAL) {
    if (k->depth < nodes) return lf.v[nodes - 1 - k->depth];
    EnvNode* c = chain_at(lf.outer, k->depth - nodes);
    if (c && c->sym == k->sym) return c->val;
  }
  if (k->op == Op::CONST) return k->value;
  if (k->op == Op::GLOBAL && k->skip >= nodes) {
    if (k->any_chain_epoch == env_bind_epoch) [[likely]]
      return k->cached->val;
    if (EnvNode* b = binding_below(k, chain_at(lf.outer, k->skip - nodes))) return b->val;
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
// leaf (tree_for remembers it): like a node that calls nothing, it needs no evaluation
// of its own.
static inline bool leaf_site(const Node* k) {
  return k->seen_leaf && k->seen_generation == tree_generation && k->prim == NO_PRIM;
}

// The closure the LAMBDA or DEFINE_PROC node n makes in chain e. Its
// parameters are noted in the global index (make_closure) the first time
// only: a symbol noted there stays noted.
static inline Value closure_of(const Node* n, EnvNode* e) {
  Value body = wrap_begin(cdr(cdr(n->form)));
  if (!n->params_noted) [[unlikely]] {
    env_note_params(n->value);
    n->params_noted = true;
  }
  return make_closure_noted(n->value, body, e);
}

// An evaluation outside tail position that is not a name or a
// constant.
[[gnu::noinline]] static Value operand_slow(const Node* k, EnvNode* e) {
  if (k->op == Op::APP) {
    if (k->prim != NO_PRIM) return eval_prim(k, e);
    // leaf_site, whose first tests were just made.
    if (k->seen_leaf && k->seen_generation == tree_generation) return leaf_call(k, e);
  } else if (k->op == Op::LAMBDA) {
    // A lambda needs no evaluation of its own: it makes a closure and
    // calls nothing.
    stack_check("eval");
    return closure_of(k, e);
  }
  return eval_node(k, e);
}
