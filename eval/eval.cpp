// The evaluator: one loop that runs analysed nodes. Read this first.
//
// Every datum is analysed once, outside the heap, into a tree of nodes
// (eval/analysis.h): a top-level form, a datum given to `eval` and a
// macro's expansion each get a tree that finds every name by a search of
// the chain; a closure's body gets one that finds its parameters and let
// names by position, used for every call that binds all of them (any other
// call runs the body's searching tree), and the names of the chain the
// closure was made in too, for closures whose chain begins with those names
// (Tree::outer, checked at the call). The special forms each have a
// section in eval/forms.def naming the analysis of the form and the run
// function of each node it makes (eval/forms.h); run_special and
// step_whole_form dispatch through it.
//
// An activation (`activation`) is one nested evaluation: it runs one node
// after another in `node_loop`, continuing with a new node and chain at
// every tail position (the branch of an if, the last form of a body, the
// body of a closure called), so tail calls take no native stack. The
// parts of a node evaluated before its tail (a test, an operand, an init)
// are values: names and constants are read in place, builtins named in the
// in-place column of eval/builtins.def are computed in place
// (eval/in_place.h), a closure whose body calls nothing is run where it is
// called (node_values.h); anything else is a nested activation, or, deep
// in the native stack, a record suspended on the frame stack while that
// part runs (see "Evaluations suspended" below), so that recursion through
// analysed calls takes no native stack either.
//
// Calls keep off the heap what no one can observe: argument lists that the
// callee only reads and the frames of bodies that keep nothing lie on the
// frame stack (frame_stack.h, calls.h, eval/frames.h). Inside an arena
// every allocation is counted, so there every list and frame is on the
// heap, as a whole form makes them.
//
// Activations come in two kinds. One that takes whole forms (`forms`) runs
// top-level datums, the bodies of calls that leave a parameter unbound,
// expansions, everything inside an arena, and the regions of a tree that
// begin with a FORM node (macro uses, named let, quasiquote, define-macro,
// malformed forms); it handles there, in place, what the other kind hands
// to a nested activation of this kind, leaving the call it noted for the
// backtrace. That split keeps backtraces and stack use what they have
// always been.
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
#include "eval/analysis.h"
#include "eval/frames.h"
#include "eval/hot.h"
#include "eval/in_place.h"
#include "eval/macro.h"
#include "eval/registry.h"


void init_special_forms() {
  for (const SpecialSymbol& s : special_symbols) {
    if (!BUILD_FULL && s.full_only) continue;
    *s.slot = intern_cstr(s.name);
    if (!s.form) continue;
    if (*s.slot < form_symbols_low) form_symbols_low = *s.slot;
    if (*s.slot > form_symbols_high) form_symbols_high = *s.slot;
  }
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

#include "eval/frame_stack.h"
#include "eval/node_values.h"
#include "eval/calls.h"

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
// Evaluations suspended on the frame stack. Below stack_nest_limit, a loop
// of nodes evaluates a part of a node that may call a closure (one that is
// not `calls_nothing`: the test of an IF, an operand, a let's init, a form of a
// sequence...) without a nested activation: it writes what it was doing as a
// record on the frame stack and starts the part as a new evaluation, whose
// words begin above the record. When that evaluation has
// its value, it gives back its words, and the record's evaluation goes on.
// An application's values wait on the frame stack below the record, its
// operator's first. Deep recursion through analysed calls thus costs a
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
  if (suspends && !k->calls_nothing) {
    suspend(r, i, k);
    return false;
  }
  v = operand(k, r.e);
  return true;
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

// Goes on with the body of closure f, its parameters bound in e: on the
// tree for calls that bind them all when `complete` and there is one, else
// as a whole form. True with the value in out when no node is left to run.
static bool enter_body(Value f, EnvNode* e, bool complete, const Node*& n, Value& running,
                       Value& out) {
  if (complete) {
    if (const Tree* t = tree_find(f)) {
      running = t->key;
      n = t->body;
      return false;
    }
  }
  n = body_as_form(f, e, running, out);
  return n == nullptr;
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
  const Tree* t = expansion_tree(x);
  running = t->key;
  n = t->body;
  return false;
}

#include "eval/forms.h"

// The nodes a loop meets less often than an application or a test, from
// the start, each part evaluated in place: as step_not_application.
[[gnu::noinline]] static bool step_rare(const Node*& n, EnvNode*& e, Value& running, Value& out) {
  if (is_whole_form_op(n->op)) [[unlikely]]
    return step_whole_form(n, e, running, out);
  Run r{n, e, nullptr, 0, 0, 0};
  bool given = run_special<false>(r, -1, 0, out);
  n = r.n;
  e = r.e;
  return given;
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
EVAL_HOT static inline bool step_not_application(const Node*& n, EnvNode*& e, Value& running, uintptr_t here,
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
      return step_rare(n, e, running, out);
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
    return enter_body(f, e, binds_every_parameter(f, n->count - 1), n, running, out);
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
    if (step_not_application<forms>(n, e, running, here, out)) return true;
    if (n->op != Op::APP) return false;
  }
  if (n->part_may_call & suspends) return false;  // the loop suspends its parts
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
    if (t && heap_frame_call(t, n)) {
      e = call_heap_frame(f, t, n, e, mark, here, node_words);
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
    if (!k->calls_nothing && !leaf_site(k)) {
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
// on with everything that follows in constant stack; with `suspends`, parts that
// may call are suspended on the frame stack rather than nested, so that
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
      if (!n->part_may_call) {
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
        given = run_special_suspending(r, -1, 0, out);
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
          given = run_special_suspending(r, index, out, out);
        }
      }
    }
  }
}

// One evaluation: the frame-stack words from `mark` up are its own.
// `forms`: it takes whole forms; `suspends`: it suspends its parts that may call.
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
  if constexpr (forms && BUILD_FULL) expansions_enter(here);
  // The key of the tree being run, kept live to the end, where the
  // collector sees it.
  Value v = node_loop<forms, suspends>(n, e, mark, here, node_words, running);
  asm volatile("" : : "g"(running));
  if constexpr (forms && BUILD_FULL) expansions_leave(here);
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
      if (const Tree* t = tree_of_closure(f)) {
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
[[gnu::noinline]] static Value eval_node_whole(const Node* n, EnvNode* e) {
  return activation<true>(n, e, 0);
}

[[gnu::noinline]] static Value eval_node(const Node* n, EnvNode* e) {
  if (n->whole_form || allocation_counted()) [[unlikely]]
    return eval_node_whole(n, e);
  if (!nests()) return eval_node_suspending(n, e);
  return activation<false>(n, e, 0);
}
