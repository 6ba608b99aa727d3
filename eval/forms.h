#pragma once
// The special forms at run time: what each node of a special form does when
// the loop reaches it. Included by eval/eval.cpp only, inside it, after the
// run record (Run) and part_value, so that the loop's cases stay inline.

// The node r.n in tail position, for the forms the loop meets less
// often than an application or a test, from its part `at` on, whose value is
// v (at -1: from the start): true with r's value in out, false when r goes on
// with the node r.n (its next part, or what it ends with).
// and, or: each part but the last in turn, the last in tail position.
template <bool suspends>
EVAL_HOT static inline bool run_and_or(Run& r, int64_t at, Value v, Value& out) {
  const Node* n = r.n;
  Node* const* k = n->kids;
  uint32_t next = static_cast<uint32_t>(at + 1);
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

// cond: the tests in turn, then the chosen clause's body in tail position.
template <bool suspends>
static bool run_cond(Run& r, int64_t at, Value v, Value& out) {
  const Node* n = r.n;
  Node* const* k = n->kids;
  uint32_t next = static_cast<uint32_t>(at + 1);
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
}

// case: the key, then the body of the clause whose data hold it.
template <bool suspends>
static bool run_case(Run& r, int64_t at, Value v, Value& out) {
  const Node* n = r.n;
  Node* const* k = n->kids;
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

// let, let*: the inits in turn, each bound in its turn, then the body in tail
// position.
template <bool suspends>
EVAL_HOT static inline bool run_let(Run& r, int64_t at, Value v, Value&) {
  const Node* n = r.n;
  Node* const* k = n->kids;
  uint32_t next = static_cast<uint32_t>(at + 1);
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

// if: the test, then the branch it chooses in tail position. The loop takes
// an IF itself, as this does.
template <bool suspends>
static bool run_if(Run& r, int64_t at, Value v, Value&) {
  if (at < 0 && !part_value<suspends>(r, 0, v)) return false;
  r.n = is_truthy(v) ? r.n->kids[1] : r.n->kids[2];
  return false;
}

// begin: each form but the last in turn, the last in tail position.
template <bool suspends>
static bool run_begin(Run& r, int64_t at, Value v, Value&) {
  const Node* n = r.n;
  uint32_t next = static_cast<uint32_t>(at + 1);
  uint32_t last = n->count - 1;
  for (uint32_t i = next; i < last; i++) {
    if (!part_value<suspends>(r, i, v)) return false;
    // A whole form's sequence: what that evaluation left in frames now
    // dead must not look, to a conservative scan of the frames that
    // come next, like data still held (heap-restore, an arena's escape
    // test).
    if (n->whole_form) stack_clear_below<2048>();
  }
  r.n = n->kids[last];
  return false;
}

// when, unless: the test, then the body in tail position, or void.
template <bool suspends>
EVAL_HOT static inline bool run_when_unless(Run& r, int64_t at, Value v, Value& out) {
  const Node* n = r.n;
  if (at < 0 && !part_value<suspends>(r, 0, v)) return false;
  if (is_truthy(v) != (n->op == Op::WHEN)) {
    out = VAL_VOID;
    return true;
  }
  r.n = n->kids[1];
  return false;
}

// lambda: a closure of the chain it is reached in.
template <bool suspends>
static bool run_lambda(Run& r, int64_t, Value, Value& out) {
  out = closure_of(r.n, r.e);
  return true;
}

// define: the value (void without one), bound globally.
template <bool suspends>
static bool run_define(Run& r, int64_t at, Value v, Value& out) {
  const Node* n = r.n;
  if (!n->count) v = VAL_VOID;
  if (n->count && at < 0 && !part_value<suspends>(r, 0, v)) return false;
  env_define_global(n->sym, v);
  out = VAL_VOID;
  return true;
}

// define of a procedure: its closure, bound globally.
template <bool suspends>
static bool run_define_proc(Run& r, int64_t, Value, Value& out) {
  env_define_global(r.n->sym, closure_of(r.n, r.e));
  out = VAL_VOID;
  return true;
}

// set!: the value, stored where the name is bound.
template <bool suspends>
static bool run_set(Run& r, int64_t at, Value v, Value& out) {
  if (at < 0 && !part_value<suspends>(r, 0, v)) return false;
  set_ref(r.n, v, r.e);
  out = VAL_VOID;
  return true;
}

// The node r.n of a special form whose parts were analysed, by its run
// function in eval/forms.def.
template <bool suspends>
static bool run_special(Run& r, int64_t at, Value v, Value& out) {
  switch (r.n->op) {
#define PARTS(op, run) \
  case Op::op:         \
    return run<suspends>(r, at, v, out);
#include "eval/forms.def"
    default:
      return false;
  }
}

// run_special for a loop that suspends.
[[gnu::noinline]] static bool run_special_suspending(Run& r, int64_t at, Value v, Value& out) {
  return run_special<true>(r, at, v, out);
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

// named let: the loop's closure, made in a chain of its own, called with the
// inits' values.
static bool run_named_let(const Node*& n, EnvNode*& e, Value& running, Value& out) {
  Value loop = named_let(n, e);
  return enter_body(loop, e, true, n, running, out);
}

// quasiquote: the template's copy with its unquoted parts' values.
static bool run_quasiquote(const Node*& n, EnvNode*& e, Value&, Value& out) {
  if constexpr (BUILD_FULL) {
    QuasiParts parts{n, 0};
    out = quasiquote_expand(n->value, e, quasi_part, &parts);
  }
  return true;
}

// define-macro: the macro defined.
static bool run_define_macro(const Node*& n, EnvNode*& e, Value&, Value& out) {
  if constexpr (BUILD_FULL) out = eval_define_macro(n->form, e);
  return true;
}

// The nodes of whole forms, as step_rare: those of the special forms by
// their run functions in eval/forms.def.
[[gnu::noinline]] static bool step_whole_form(const Node*& n, EnvNode*& e, Value& running,
                                              Value& out) {
  switch (n->op) {
    case Op::MALFORMED:
      malformed(n->form);
    case Op::IMPROPER:
      improper_application(n, e);
    case Op::MACRO:
      if constexpr (BUILD_FULL) {
        Value m = macro_lookup(n->sym);
        if (m != VAL_FALSE) return macro_use(n, e, m, running, out);
      }
      n = n->kids[0];  // no macro of that name now: an application
      return false;
    case Op::LAZY:
      n = lazy_body(n);
      return false;
#define WHOLE(op, run) \
  case Op::op:         \
    return run(n, e, running, out);
#include "eval/forms.def"
    default:
      return false;
  }
}
