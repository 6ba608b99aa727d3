// The evaluation loop and the special forms.
#include "eval/eval.h"

#include <cstring>
#include <initializer_list>

#include "core/chunks.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "eval/apply.h"
#include "eval/backtrace.h"
#include "eval/frames.h"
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

// The next part of a form; a missing one makes the form malformed.
static inline Value form_part(Value& rest, Value form) {
  if (!is_pair(rest)) malformed(form);
  Value v = car(rest);
  rest = cdr(rest);
  return v;
}

static inline Value eval_nested(Value x, EnvNode* e);

// Evaluates every element of a body but the last and returns the last,
// which the caller evaluates in tail position; an empty body gives void
// (which evaluates to itself).
static Value body_tail(Value body, EnvNode* e, Value form) {
  if (body == VAL_NIL) return VAL_VOID;
  for (;;) {
    if (!is_pair(body)) malformed(form);
    Value rest = cdr(body);
    if (rest == VAL_NIL) return car(body);
    eval_nested(car(body), e);
    body = rest;
  }
}

// A (name init) binding of let, let* or named let.
static inline Value binding_init(Value b, Value form) {
  if (!is_pair(b) || !is_sym(car(b)) || !is_pair(cdr(b))) malformed(form);
  return car(cdr(b));
}

static inline bool allocation_counted() {
  if constexpr (BUILD_GC) return arena_active;
  return false;
}

// Applications of a few builtins to operands that are variables, constants,
// quoted data or such applications themselves (a few levels deep), computed
// in place when the operands are what the builtin wants. Anything else is
// left to eval, which then does all of it again: what was done in place has
// no effect (lookups and computations; vector-set! only at the outermost
// level, after everything else), so every result and every error, and the
// order of the lookups, stay those of the general evaluation.
static constexpr int IN_PLACE_DEPTH = 2;  // nested applications computed in place

template <int depth>
static inline bool eval_in_place(Value x, EnvNode* e, Value& out);

template <int depth>
static inline bool operand_in_place(Value x, EnvNode* e, Value& out) {
  if (is_sym(x)) {
    out = env_lookup_both(x, e);
    return true;
  }
  if (!is_pair(x)) {
    out = x;
    return true;
  }
  if (car(x) == sym_quote_val) {
    Value rest = cdr(x);
    if (!is_pair(rest) || cdr(rest) != VAL_NIL) return false;
    out = car(rest);
    return true;
  }
  if constexpr (depth > 0) return eval_in_place<depth - 1>(x, e, out);
  return false;
}

static constexpr auto in_place_table = [] {
  struct {
    bool one[BI_COUNT], two[BI_COUNT];
  } t{};
  for (uint64_t n : {BI_CAR, BI_CDR, BI_NULLP, BI_PAIRP, BI_NOT, BI_ZEROP}) t.one[n] = true;
  for (uint64_t n : {BI_EQVP, BI_ADD, BI_SUB, BI_MUL, BI_EQ, BI_LT, BI_GT, BI_LE, BI_GE,
                     BI_VECREF, BI_QUOTIENT, BI_REMAINDER, BI_MODULO})
    t.two[n] = true;
  return t;
}();

// `depth` is the nesting left; the outermost call has IN_PLACE_DEPTH.
template <int depth>
static inline bool eval_in_place(Value x, EnvNode* e, Value& out) {
  Value h = car(x);
  if (!is_sym(h) || (h >= form_lo && h <= form_hi)) return false;
  if constexpr (BUILD_FULL) {
    if (env_may_name_macro(h)) return false;
  }
  Value a = cdr(x);
  if (!is_pair(a)) return false;
  Value rest = cdr(a);
  Value third = VAL_NIL;  // the rest after the second operand
  if (rest != VAL_NIL) {
    if (!is_pair(rest)) return false;
    third = cdr(rest);
    if (third != VAL_NIL && (!is_pair(third) || cdr(third) != VAL_NIL)) return false;
  }
  Value f = env_lookup_both(h, e);
  // From here on, the outermost level hands the operator it looked up to the
  // evaluation that follows when it gives up.
  if (depth == IN_PLACE_DEPTH) out = f;
  if (!is_builtin(f)) return false;
  uint64_t n = builtin_number(f);
  if (n >= BI_COUNT || !(rest == VAL_NIL    ? in_place_table.one[n]
                         : third == VAL_NIL ? in_place_table.two[n]
                                            : n == BI_VECSET && depth == IN_PLACE_DEPTH))
    return false;
  Value v;
  if (!operand_in_place<depth>(car(a), e, v)) return false;
  if (rest == VAL_NIL) {
    switch (n) {
      case BI_CAR:
        if (!is_pair(v)) return false;
        out = car(v);
        return true;
      case BI_CDR:
        if (!is_pair(v)) return false;
        out = cdr(v);
        return true;
      case BI_NULLP:
        out = make_bool(v == VAL_NIL);
        return true;
      case BI_PAIRP:
        out = make_bool(is_pair(v));
        return true;
      case BI_NOT:
        out = make_bool(!is_truthy(v));
        return true;
      case BI_ZEROP:
        if (!is_int(v)) return false;
        out = make_bool(v == 0);
        return true;
      default:
        return false;
    }
  }
  Value w;
  if (!operand_in_place<depth>(car(rest), e, w)) return false;
  if (n == BI_VECSET) {
    Value item;
    if (!operand_in_place<depth>(car(third), e, item)) return false;
    if (!is_vector(v) || !is_int(w) || static_cast<uint64_t>(int_of(w)) >= vec_count(v))
      return false;
    vec_items(v)[int_of(w)] = item;
    out = VAL_VOID;
    return true;
  }
  if (n == BI_EQVP) {
    out = make_bool(v == w);
    return true;
  }
  if (n == BI_VECREF) {
    if (!is_vector(v) || !is_int(w) || static_cast<uint64_t>(int_of(w)) >= vec_count(v))
      return false;
    out = vec_items(v)[int_of(w)];
    return true;
  }
  if (!is_int(v) || !is_int(w)) return false;
  // A fixnum's word is its integer times 8, so sums, differences and
  // comparisons of the words are those of the integers, wrapping alike.
  int64_t sv = static_cast<int64_t>(v), sw = static_cast<int64_t>(w);
  switch (n) {
    case BI_ADD:
      out = v + w;
      return true;
    case BI_SUB:
      out = v - w;
      return true;
    case BI_MUL:
      out = static_cast<uint64_t>(int_of(v)) * w;
      return true;
    case BI_EQ:
      out = make_bool(v == w);
      return true;
    case BI_LT:
      out = make_bool(sv < sw);
      return true;
    case BI_GT:
      out = make_bool(sv > sw);
      return true;
    case BI_LE:
      out = make_bool(sv <= sw);
      return true;
    case BI_GE:
      out = make_bool(sv >= sw);
      return true;
    case BI_QUOTIENT:
    case BI_REMAINDER:
    case BI_MODULO: {
      // No quotient or remainder of two fixnums overflows 64 bits.
      int64_t a = int_of(v), b = int_of(w);
      if (b == 0) return false;
      int64_t r = n == BI_QUOTIENT ? a / b : a % b;
      if (n == BI_MODULO && r != 0 && (r < 0) != (b < 0)) r += b;
      out = make_int(r);
      return true;
    }
    default:
      return false;
  }
}

// A nested evaluation, in place where it can be. Inside an open arena every
// allocation counts, so there every application builds its argument list.
static inline Value eval_nested(Value x, EnvNode* e) {
  if (is_sym(x)) return env_lookup_both(x, e);
  if (!is_pair(x)) return x;
  if (allocation_counted()) return eval(x, e);
  Value v = 0;  // the result, or the operator when it is not a builtin
  if (eval_in_place<IN_PLACE_DEPTH>(x, e, v)) return v;
  return eval(x, e, v);
}

static inline Value eval_operand(Value x, EnvNode* e) { return eval_nested(x, e); }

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
    frame_node_check_at = frame_node_words + (step < (uint64_t{1} << 17) ? step : uint64_t{1} << 17);
  }
}

// `words` words on the frame stack for the evaluation whose native frame is
// at `here`.
static inline Value* frame_alloc(uint64_t words, uintptr_t here) {
  Value* p = frame_sp;
  if (static_cast<uint64_t>(frame_end - p) < words) die_error("eval", "recursion too deep");
  if (p == frame_base) frame_owner = here;
  frame_sp = p + words;
  return p;
}

// Room on the frame stack for the argument list of the operands `exprs`.
static inline Value* frame_cells(Value exprs, uintptr_t here) {
  uint64_t n = 0;
  for (; is_pair(exprs) && n < FRAME_ARGS; exprs = cdr(exprs)) n++;
  return frame_alloc(2 * n, here);
}

// The argument list in `cells` (2 * FRAME_ARGS words of the frame stack):
// the values of the operands, left to right, as pairs that end in the empty
// list. Operands beyond FRAME_ARGS go into heap pairs that the last frame
// pair leads to.
[[gnu::always_inline]] static inline Value eval_list_in_frame(Value exprs, EnvNode* e, Value* cells) {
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
static Value named_let(Value form, EnvNode*& e) {
  Value a = cdr(form);
  Value name = car(a);
  Value rest = cdr(a);
  Value bindings = form_part(rest, form);
  if (!is_pair(rest)) malformed(form);
  ListBuilder names, inits;
  for (; is_pair(bindings); bindings = cdr(bindings)) {
    Value b = car(bindings);
    inits.push(eval(binding_init(b, form), e));
    names.push(car(b));
  }
  if (bindings != VAL_NIL) malformed(form);
  Value params = names.head, vals = inits.head;
  Value loop = make_closure(params, wrap_begin(rest), e);
  EnvNode* c = env_define(name, loop, e);
  set_closure_env(loop, c);
  for (; params != VAL_NIL; params = cdr(params), vals = cdr(vals))
    c = env_define(car(params), car(vals), c);
  e = c;
  return closure_body(loop);
}

// A call of a closure whose frame goes on the frame stack, in tail
// position: the operands are evaluated into words above the room the new
// frame needs, then the frame is built at `mark`, where the evaluation's own
// frame (now done with) began.
static inline EnvNode* call_in_frame(Value f, Value exprs, EnvNode* e, Value* mark,
                                     uintptr_t here, uint64_t& node_words) {
  uint64_t nodes = 0;
  Value p = closure_params(f);
  for (; is_pair(p); p = cdr(p)) nodes++;
  if (is_sym(p)) nodes++;
  if constexpr (BUILD_GC) {
    // Each node is charged as the heap block it replaces: a header and three words.
    frame_node_words += 4 * nodes - node_words;
    node_words = 4 * nodes;
    if (frame_node_words > frame_node_check_at) frame_nodes_check();
  }
  Value* room = mark + 3 * nodes;
  if (frame_sp < room) frame_alloc(static_cast<uint64_t>(room - frame_sp), here);
  Value* vals = frame_sp;
  for (; is_pair(exprs); exprs = cdr(exprs)) {
    Value v = eval_operand(car(exprs), e);
    *frame_alloc(1, here) = v;
  }
  if (exprs != VAL_NIL) die_error("eval", "improper argument list");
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
      break;
    }
    if (!is_pair(p) || vals == end) break;
    *node = {car(p), *vals++, c};
    c = node++;
    p = cdr(p);
  }
  frame_sp = reinterpret_cast<Value*>(node);
  return c;
}

// The evaluation loop, inlined into eval, whose frame-stack words begin at
// `mark`.
[[gnu::always_inline]] static inline Value eval_loop(Value x, EnvNode* e, Value pre_f,
                                                      Value* mark, uintptr_t here,
                                                      uint64_t& node_words) {
  for (;;) {
    Value a, f;
    if (pre_f) {
      // The operator, already looked up by the caller.
      f = pre_f;
      pre_f = 0;
      a = cdr(x);
    } else {
      if (is_sym(x)) return env_lookup_both(x, e);
      if (!is_pair(x)) return x;
      if (interrupt_pending) interrupt_raise();  // every loop passes here with a form
      Value h = car(x);
      a = cdr(x);
      if (is_sym(h)) {
        if (h >= form_lo && h <= form_hi) {
          if (h == sym_quote_val) {
            return form_part(a, x);
          } else if (h == sym_if_val) {
            Value test = form_part(a, x);
            Value then = form_part(a, x);
            if (is_truthy(eval_nested(test, e))) {
              x = then;
            } else {
              if (!is_pair(a)) return VAL_VOID;
              x = car(a);
            }
            continue;
          } else if (h == sym_define_val) {
            Value target = form_part(a, x);
            if (is_pair(target)) {
              Value name = car(target);
              if (!is_sym(name) || !is_pair(a)) malformed(x);
              Value closure = make_closure(cdr(target), wrap_begin(a), e);
              env_define_global(name, closure);
            } else {
              if (!is_sym(target)) malformed(x);
              Value v = VAL_VOID;
              if (a != VAL_NIL) v = eval(form_part(a, x), e);
              env_define_global(target, v);
            }
            return VAL_VOID;
          } else if (h == sym_setbang_val) {
            Value name = form_part(a, x);
            if (!is_sym(name)) malformed(x);
            Value v = eval(form_part(a, x), e);
            env_set_both(name, v, e);
            return VAL_VOID;
          } else if (h == sym_lambda_val) {
            Value params = form_part(a, x);
            if (!is_pair(a)) malformed(x);
            return make_closure(params, wrap_begin(a), e);
          } else if (h == sym_begin_val) {
            x = body_tail(a, e, x);
            continue;
          } else if (h == sym_let_val || h == sym_let_star_val) {
            if (!is_pair(a)) malformed(x);
            if (h == sym_let_val && is_sym(car(a))) {
              x = named_let(x, e);
              continue;
            }
            Value bindings = car(a);
            Value body = cdr(a);
            if (!is_pair(body)) malformed(x);
            bool sequential = h == sym_let_star_val;
            EnvNode* c = e;
            for (; is_pair(bindings); bindings = cdr(bindings)) {
              Value b = car(bindings);
              Value v = eval(binding_init(b, x), sequential ? c : e);
              c = env_define(car(b), v, c);
            }
            if (bindings != VAL_NIL) malformed(x);
            e = c;
            x = body_tail(body, e, x);
            continue;
          } else if (h == sym_cond_val) {
            Value chosen = 0;
            for (; is_pair(a); a = cdr(a)) {
              Value clause = car(a);
              if (!is_pair(clause)) malformed(x);
              if (car(clause) == sym_else_val || is_truthy(eval(car(clause), e))) {
                chosen = clause;
                break;
              }
            }
            if (!chosen) {
              if (a != VAL_NIL) malformed(x);
              return VAL_VOID;
            }
            x = body_tail(cdr(chosen), e, x);
            continue;
          } else if (h == sym_case_val) {
            if (a == VAL_NIL) return VAL_VOID;
            Value key = eval(form_part(a, x), e);
            Value chosen = 0;
            for (; is_pair(a) && !chosen; a = cdr(a)) {
              Value clause = car(a);
              if (!is_pair(clause)) malformed(x);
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
              if (!chosen && data != VAL_NIL) malformed(x);
              if (chosen) break;
            }
            if (!chosen) {
              if (a != VAL_NIL) malformed(x);
              return VAL_VOID;
            }
            x = body_tail(cdr(chosen), e, x);
            continue;
          } else if (h == sym_and_val || h == sym_or_val) {
            bool is_and = h == sym_and_val;
            if (a == VAL_NIL) return is_and ? VAL_TRUE : VAL_FALSE;
            for (;;) {
              if (!is_pair(a)) malformed(x);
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
            if (a == VAL_NIL) return VAL_VOID;
            Value test = form_part(a, x);
            if (is_truthy(eval(test, e)) != (h == sym_when_val)) return VAL_VOID;
            x = body_tail(a, e, x);
            continue;
          }
          if constexpr (BUILD_FULL) {
            if (h == sym_quasiquote_val) return quasiquote_expand(form_part(a, x), e);
            if (h == sym_define_mac_val) return eval_define_macro(x, e);
          }
        }
        if constexpr (BUILD_FULL) {
          if (env_may_name_macro(h)) {
            Value m = macro_lookup(h);
            if (m != VAL_FALSE) {
              x = apply_proc_raw(m, a);
              // The expansion may keep its environment, which must then be
              // on the heap.
              if (frame_sp != frame_base) frame_move_to_heap(e);
              continue;
            }
          }
        }
      }
      f = eval_operand(h, e);
    }
    if (is_closure(f)) {
      // Every call of a closure from an expression enters here: its operands
      // are evaluated and its parameters bound, and its body becomes the
      // expression of this same evaluation (a tail call).
      Value call = x;
      x = closure_body(f);
      if (!allocation_counted() && frame_body_keeps_nothing(x)) {
        e = call_in_frame(f, a, e, mark, here, node_words);
        if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, call);
      } else {
        if (allocation_counted()) {
          e = bind_params(f, eval_list(a, e));
        } else {
          Value* cells = frame_cells(a, here);
          e = bind_frame_args(f, eval_list_in_frame(a, e, cells));
        }
        if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, call);
        frame_sp = mark;
        frame_node_words -= node_words;
        node_words = 0;
      }
      continue;
    }
    if (!allocation_counted() && is_builtin(f) && builtin_number(f) < BI_COUNT &&
        bi_reads_args_only[builtin_number(f)]) {
      Value* cells = frame_cells(a, here);
      Value args = eval_list_in_frame(a, e, cells);
      if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, x);
      return call_builtin(f, args);
    }
    Value args = eval_list(a, e);
    if (backtrace_on) backtrace_call(reinterpret_cast<const void*>(here), f, x);
    if (is_builtin(f)) return call_builtin(f, args);
    die_text(err_not_proc);  // the operands were evaluated first, with their effects
  }
}

Value eval(Value x, EnvNode* e, Value f) {
  stack_check("eval");
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  BacktraceScope trace(reinterpret_cast<const void*>(here));
  Value* mark = frame_sp;
  if (mark != frame_base && here >= frame_owner) {
    mark = frame_sp = frame_base;
    frame_node_words = 0;
    frame_node_check_at = 0;
  }
  uint64_t node_words = 0;  // heap words this evaluation's frame-stack nodes stand for
  Value v = eval_loop(x, e, f, mark, here, node_words);
  frame_sp = mark;
  frame_node_words -= node_words;
  return v;
}
