#pragma once
// Calls: the operands of an application, the binding of a closure's
// parameters on the frame stack or the heap, and the call of a builtin.
// A part of the evaluation loop's own unit: included once, by
// eval/eval.cpp, after the parts before it (frame_stack.h, node_values.h,
// calls.h, in this order), whose names it uses.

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

// True when the application n of a closure with tree t binds a heap frame
// straight from its operands (call_heap_frame): the frame may be kept, the
// parameters are fixed, and n gives each a value from operands that all fit
// the frame's argument cells.
static inline bool heap_frame_call(const Tree* t, const Node* n) {
  return !t->keeps_nothing && !t->rest && n->count > t->fixed && n->count <= FRAME_ARGS + 1;
}

// The frame of a heap_frame_call with `args` operands, unrolled for each
// count: the operands' values go into an argument list in frame-stack
// cells (each written as soon as it is known, where the collector sees it),
// then the parameters' nodes are made on the heap, first parameter first.
template <uint32_t args>
EVAL_HOT static inline EnvNode* heap_frame_of(Value f, const Tree* t, Node* const* k, EnvNode* e,
                                              Value* cells) {
  for (uint32_t i = 0; i < args; i++) {
    cells[2 * i] = operand(k[i], e);
    cells[2 * i + 1] = i + 1 < args ? tag_ptr(cells + 2 * i + 2, TAG_PAIR) : VAL_NIL;
  }
  EnvNode* c = closure_env(f);
  uint32_t fixed = t->fixed;
  for (uint32_t i = 0; i < args; i++)
    if (i < fixed) c = env_push_param(t->names[i], cells[2 * i], c);
  return c;
}

// call_closure for a heap_frame_call of closure f from the application n,
// with what it does in the same order (heap_frame_of); the cells are given
// back.
[[gnu::noinline]] static EnvNode* call_heap_frame(Value f, const Tree* t, const Node* n,
                                                  EnvNode* e, Value* mark, uintptr_t here,
                                                  uint64_t& node_words) {
  uint32_t args = n->count - 1;
  Value* cells = frame_alloc(2 * args, here);
  Node* const* k = n->kids + 1;
  EnvNode* c;
  switch (args) {
    case 0:
      c = closure_env(f);
      break;
    case 1:
      c = heap_frame_of<1>(f, t, k, e, cells);
      break;
    case 2:
      c = heap_frame_of<2>(f, t, k, e, cells);
      break;
    case 3:
      c = heap_frame_of<3>(f, t, k, e, cells);
      break;
    default:
      c = heap_frame_of<FRAME_ARGS>(f, t, k, e, cells);
      break;
  }
  if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, n->form);
  frame_sp = mark;
  frame_node_words -= node_words;
  node_words = 0;
  return c;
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
