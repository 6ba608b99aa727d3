// The evaluation loop and the special forms.
#include "eval/eval.h"

#include "core/chunks.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "eval/apply.h"
#include "eval/macro.h"
#include "eval/registry.h"

// The form symbols are the first objects start-up allocates, so they lie in
// one address range: a head outside it is never a form, which spares an
// application the comparisons with every slot.
static Value form_lo, form_hi;

void init_special_forms() {
  for (const SpecialSymbol& s : special_symbols)
    if (BUILD_FULL || !s.full_only) *s.slot = intern_cstr(s.name);
  form_lo = form_hi = sym_quote_val;
  for (const SpecialSymbol& s : special_symbols) {
    Value v = *s.slot;
    if (!s.form || v == 0) continue;
    if (v < form_lo) form_lo = v;
    if (v > form_hi) form_hi = v;
  }
}

Value wrap_begin(Value body) {
  if (is_pair(body) && cdr(body) == VAL_NIL) return car(body);
  return make_pair(sym_begin_val, body);
}

[[noreturn]] static void malformed(const char* form) { die_error(form, "malformed form"); }

// The next part of a form; a missing one makes the form malformed.
static inline Value form_part(Value& rest, const char* form) {
  if (!is_pair(rest)) malformed(form);
  Value v = car(rest);
  rest = cdr(rest);
  return v;
}

// Evaluates every element of a body but the last and returns the last,
// which the caller evaluates in tail position; an empty body gives void
// (which evaluates to itself).
static Value body_tail(Value body, EnvNode* e, const char* form) {
  if (body == VAL_NIL) return VAL_VOID;
  for (;;) {
    if (!is_pair(body)) malformed(form);
    Value rest = cdr(body);
    if (rest == VAL_NIL) return car(body);
    eval(car(body), e);
    body = rest;
  }
}

// A (name init) binding of let, let* or named let.
static inline Value binding_init(Value b, const char* form) {
  if (!is_pair(b) || !is_sym(car(b)) || !is_pair(cdr(b))) malformed(form);
  return car(cdr(b));
}

static inline Value eval_operand(Value x, EnvNode* e) {
  if (is_sym(x)) return env_lookup_both(x, e);
  if (!is_pair(x)) return x;
  return eval(x, e);
}

Value eval_list(Value exprs, EnvNode* e) {
  ListBuilder values;
  for (; is_pair(exprs); exprs = cdr(exprs)) values.push(eval_operand(car(exprs), e));
  if (exprs != VAL_NIL) die_error("eval", "improper argument list");
  return values.head;
}

// Argument lists that no one can observe. An application's argument list is
// garbage once the call has bound or read it, unless the callee keeps it (a
// rest parameter, `list`, `values`, `apply` ...). Such a list may then live in
// the evaluator's own frame instead of the heap: its values stay visible to
// the collector's stack scan, and the heap sees no allocation. Inside an open
// arena every allocation is counted (arena-stats), so there the lists are
// always built on the heap.
static constexpr int FRAME_ARGS = 4;  // operands a frame list holds

static inline bool allocation_counted() {
  if constexpr (BUILD_GC) return arena_active;
  return false;
}

// The builtins that only read their argument list and keep no pair of it
// (a column of the registry).
static constexpr auto frame_args_table = [] {
  struct {
    bool ok[BI_COUNT];
  } t{};
  for (uint64_t n = 0; n < BI_COUNT; n++) t.ok[n] = bi_reads_args_only[n];
  return t;
}();

// The argument list in `cells` (2 * FRAME_ARGS words of the caller's frame):
// the values of the operands, left to right, as pairs that end in the empty
// list. Operands beyond FRAME_ARGS go into heap pairs that the last frame
// pair leads to.
static inline Value eval_list_in_frame(Value exprs, EnvNode* e, Value* cells) {
  Value* c = cells;
  for (; is_pair(exprs); exprs = cdr(exprs), c += 2) {
    if (c == cells + 2 * FRAME_ARGS) {
      c[-1] = eval_list(exprs, e);
      return tag_ptr(cells, TAG_PAIR);
    }
    c[0] = eval_operand(car(exprs), e);
    c[1] = tag_ptr(c + 2, TAG_PAIR);
  }
  if (exprs != VAL_NIL) die_error("eval", "improper argument list");
  if (c == cells) return VAL_NIL;
  c[-1] = VAL_NIL;
  return tag_ptr(cells, TAG_PAIR);
}

// bind_params for an argument list in the frame: a rest parameter, which
// keeps the remaining pairs, gets a heap copy of them.
static inline EnvNode* bind_frame_args(Value closure, Value args) {
  EnvNode* c = closure_env(closure);
  Value p = closure_params(closure);
  for (;;) {
    if (is_sym(p)) {
      ListBuilder rest;
      for (; is_pair(args); args = cdr(args)) rest.push(car(args));
      return env_push_param(p, rest.head, c);
    }
    if (!is_pair(p) || !is_pair(args)) return c;
    c = env_push_param(car(p), car(args), c);
    p = cdr(p);
    args = cdr(args);
  }
}

// Named let: the loop closure sees itself through node N, the loop
// variables are pushed on N, and the first pass through the body is not a
// call.
static Value named_let(Value a, EnvNode*& e) {
  Value name = car(a);
  Value rest = cdr(a);
  Value bindings = form_part(rest, "let");
  if (!is_pair(rest)) malformed("let");
  ListBuilder names, inits;
  for (; is_pair(bindings); bindings = cdr(bindings)) {
    Value b = car(bindings);
    inits.push(eval(binding_init(b, "let"), e));
    names.push(car(b));
  }
  if (bindings != VAL_NIL) malformed("let");
  Value params = names.head, vals = inits.head;
  Value loop = make_closure(params, wrap_begin(rest), e);
  EnvNode* c = env_define(name, loop, e);
  set_closure_env(loop, c);
  for (; params != VAL_NIL; params = cdr(params), vals = cdr(vals))
    c = env_define(car(params), car(vals), c);
  e = c;
  return closure_body(loop);
}

Value eval(Value x, EnvNode* e) {
  stack_check("eval");
  alignas(16) Value cells[2 * FRAME_ARGS];  // an argument list in the frame
  for (;;) {
    if (is_sym(x)) return env_lookup_both(x, e);
    if (!is_pair(x)) return x;
    if (interrupt_pending) interrupt_raise();  // every loop passes here with a form
    Value h = car(x);
    Value a = cdr(x);
    if (is_sym(h)) {
      if (h >= form_lo && h <= form_hi) {
        if (h == sym_quote_val) {
          return form_part(a, "quote");
        } else if (h == sym_if_val) {
          Value test = form_part(a, "if");
          Value then = form_part(a, "if");
          if (is_truthy(eval(test, e))) {
            x = then;
          } else {
            if (!is_pair(a)) return VAL_VOID;
            x = car(a);
          }
          continue;
        } else if (h == sym_define_val) {
          Value target = form_part(a, "define");
          if (is_pair(target)) {
            Value name = car(target);
            if (!is_sym(name) || !is_pair(a)) malformed("define");
            Value closure = make_closure(cdr(target), wrap_begin(a), e);
            env_define_global(name, closure);
          } else {
            if (!is_sym(target)) malformed("define");
            Value v = VAL_VOID;
            if (a != VAL_NIL) v = eval(form_part(a, "define"), e);
            env_define_global(target, v);
          }
          return VAL_VOID;
        } else if (h == sym_setbang_val) {
          Value name = form_part(a, "set!");
          if (!is_sym(name)) malformed("set!");
          Value v = eval(form_part(a, "set!"), e);
          env_set_both(name, v, e);
          return VAL_VOID;
        } else if (h == sym_lambda_val) {
          Value params = form_part(a, "lambda");
          if (!is_pair(a)) malformed("lambda");
          return make_closure(params, wrap_begin(a), e);
        } else if (h == sym_begin_val) {
          x = body_tail(a, e, "begin");
          continue;
        } else if (h == sym_let_val || h == sym_let_star_val) {
          const char* form = h == sym_let_val ? "let" : "let*";
          if (!is_pair(a)) malformed(form);
          if (h == sym_let_val && is_sym(car(a))) {
            x = named_let(a, e);
            continue;
          }
          Value bindings = car(a);
          Value body = cdr(a);
          if (!is_pair(body)) malformed(form);
          bool sequential = h == sym_let_star_val;
          EnvNode* c = e;
          for (; is_pair(bindings); bindings = cdr(bindings)) {
            Value b = car(bindings);
            Value v = eval(binding_init(b, form), sequential ? c : e);
            c = env_define(car(b), v, c);
          }
          if (bindings != VAL_NIL) malformed(form);
          e = c;
          x = body_tail(body, e, form);
          continue;
        } else if (h == sym_cond_val) {
          Value chosen = 0;
          for (; is_pair(a); a = cdr(a)) {
            Value clause = car(a);
            if (!is_pair(clause)) malformed("cond");
            if (car(clause) == sym_else_val || is_truthy(eval(car(clause), e))) {
              chosen = clause;
              break;
            }
          }
          if (!chosen) {
            if (a != VAL_NIL) malformed("cond");
            return VAL_VOID;
          }
          x = body_tail(cdr(chosen), e, "cond");
          continue;
        } else if (h == sym_case_val) {
          if (a == VAL_NIL) return VAL_VOID;
          Value key = eval(form_part(a, "case"), e);
          Value chosen = 0;
          for (; is_pair(a) && !chosen; a = cdr(a)) {
            Value clause = car(a);
            if (!is_pair(clause)) malformed("case");
            Value data = car(clause);
            if (data == sym_else_val) {
              chosen = clause;
              break;
            }
            for (; is_pair(data); data = cdr(data))
              if (car(data) == key) {
                chosen = clause;
                break;
              }
            if (!chosen && data != VAL_NIL) malformed("case");
            if (chosen) break;
          }
          if (!chosen) {
            if (a != VAL_NIL) malformed("case");
            return VAL_VOID;
          }
          x = body_tail(cdr(chosen), e, "case");
          continue;
        } else if (h == sym_and_val || h == sym_or_val) {
          bool is_and = h == sym_and_val;
          const char* form = is_and ? "and" : "or";
          if (a == VAL_NIL) return is_and ? VAL_TRUE : VAL_FALSE;
          for (;;) {
            if (!is_pair(a)) malformed(form);
            Value rest = cdr(a);
            if (rest == VAL_NIL) break;
            Value v = eval(car(a), e);
            if (is_and && !is_truthy(v)) return VAL_FALSE;
            if (!is_and && is_truthy(v)) return v;
            a = rest;
          }
          x = car(a);
          continue;
        } else if (h == sym_when_val || h == sym_unless_val) {
          const char* form = h == sym_when_val ? "when" : "unless";
          if (a == VAL_NIL) return VAL_VOID;
          Value test = form_part(a, form);
          if (is_truthy(eval(test, e)) != (h == sym_when_val)) return VAL_VOID;
          x = body_tail(a, e, form);
          continue;
        }
        if constexpr (BUILD_FULL) {
          if (h == sym_quasiquote_val) return quasiquote_expand(form_part(a, "quasiquote"), e);
          if (h == sym_define_mac_val) return eval_define_macro(a, e);
        }
      }
      if constexpr (BUILD_FULL) {
        if (env_may_name_macro(h)) {
          Value m = macro_lookup(h);
          if (m != VAL_FALSE) {
            x = apply_proc_raw(m, a);
            continue;
          }
        }
      }
    }
    Value f = eval_operand(h, e);
    if (!allocation_counted()) {
      if (is_closure(f)) {
        e = bind_frame_args(f, eval_list_in_frame(a, e, cells));
        x = closure_body(f);
        continue;
      }
      if (is_builtin(f) && builtin_number(f) < BI_COUNT && frame_args_table.ok[builtin_number(f)]) {
        return call_builtin(f, eval_list_in_frame(a, e, cells));
      }
    }
    Value args = eval_list(a, e);
    if (is_builtin(f)) return call_builtin(f, args);
    if (!is_closure(f)) die_text(err_not_proc);
    e = bind_params(f, args);
    x = closure_body(f);
  }
}
