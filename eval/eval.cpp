// The evaluation loop and the special forms.
#include "eval/eval.h"

#include <cstring>
#include <initializer_list>

#include "build/config.h"
#include "core/chunks.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/keyed_vectors.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "eval/apply.h"
#include "eval/backtrace.h"
#include "eval/compile.h"
#include "eval/frames.h"
#include "eval/macro.h"
#include "eval/registry.h"

// The inlining the evaluator's speed rests on. An unoptimised build calls
// these functions instead: its frames keep every local apart, and inlined
// they would add up to far more stack for each level of recursion.
#if defined(__OPTIMIZE__)
#define EVAL_HOT [[gnu::always_inline]]
#else
#define EVAL_HOT
#endif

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
    // What that evaluation left in frames now dead must not look, to a
    // conservative scan of the frames that come next, like data still held
    // (heap-restore, an arena's escape test).
    stack_clear_below<2048>();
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

// Both words fixnums: their tag is all zero bits.
static_assert(TAG_INT == 0);
static inline bool both_int(Value a, Value b) { return ((a | b) & TAG_MASK) == 0; }

// A builtin the application computes in place, given its argument values
// (1 to 3): the result, or false in `done` when the values do not suit it
// and the builtin itself must be called.
EVAL_HOT static inline Value prim_compute(uint64_t p, Value a, Value b, Value c, bool& done) {
  done = true;
  switch (p) {
    case BI_CAR:
      if (is_pair(a)) return car(a);
      break;
    case BI_CDR:
      if (is_pair(a)) return cdr(a);
      break;
    case BI_NULLP:
      return make_bool(a == VAL_NIL);
    case BI_PAIRP:
      return make_bool(is_pair(a));
    case BI_NOT:
      return make_bool(!is_truthy(a));
    case BI_ZEROP:
      if (is_int(a)) return make_bool(a == 0);
      break;
    case BI_CADR:
      if (is_pair(a) && is_pair(cdr(a))) return car(cdr(a));
      break;
    case BI_NUMBERP:
    case BI_INTEGERP:
      return make_bool(is_int(a));
    case BI_SYMBOLP:
      return make_bool(is_sym(a));
    case BI_STRINGP:
      return make_bool(is_string(a));
    case BI_PROCP:
      return make_bool(is_procedure(a));
    case BI_BOOLP:
      return make_bool(a == VAL_TRUE || a == VAL_FALSE);
    case BI_VECP:
      return make_bool(is_vector(a));
    case BI_VECLEN:
      if (is_vector(a)) return make_int(static_cast<int64_t>(vec_count(a)));
      break;
    case BI_STRLENGTH:
      if (is_string(a)) return make_int(static_cast<int64_t>(str_len(a)));
      break;
    case BI_NEGATIVEP:
      if (is_int(a)) return make_bool(static_cast<int64_t>(a) < 0);
      break;
    case BI_POSITIVEP:
      if (is_int(a)) return make_bool(static_cast<int64_t>(a) > 0);
      break;
    case BI_ODDP:
      if (is_int(a)) return make_bool(int_of(a) & 1);
      break;
    case BI_EVENP:
      if (is_int(a)) return make_bool(!(int_of(a) & 1));
      break;
    case BI_EQVP:
      return make_bool(a == b);
    case BI_CONS:
      return make_pair(a, b);
    case BI_VECREF:
      if (is_vector(a) && is_int(b) && static_cast<uint64_t>(int_of(b)) < vec_count(a))
        return vec_items(a)[int_of(b)];
      break;
    case BI_VECSET:
      if (is_vector(a) && is_int(b) && static_cast<uint64_t>(int_of(b)) < vec_count(a)) {
        ht_vector_written(a);
        vec_items(a)[int_of(b)] = c;
        return VAL_VOID;
      }
      break;
    // A fixnum's word is its integer times 8, so sums, differences and
    // comparisons of the words are those of the integers, wrapping alike.
    // With two operands, c is 0.
    case BI_ADD:
      if (both_int(a | b, c)) return a + b + c;
      break;
    case BI_SUB:
      if (both_int(a | b, c)) return a - b - c;
      break;
    case BI_MUL:
      if (both_int(a, b)) return static_cast<uint64_t>(int_of(a)) * b;
      break;
    case BI_EQ:
      if (both_int(a, b)) return make_bool(a == b);
      break;
    case BI_LT:
      if (both_int(a, b)) return make_bool(static_cast<int64_t>(a) < static_cast<int64_t>(b));
      break;
    case BI_GT:
      if (both_int(a, b)) return make_bool(static_cast<int64_t>(a) > static_cast<int64_t>(b));
      break;
    case BI_LE:
      if (both_int(a, b))
        return make_bool(static_cast<int64_t>(a) <= static_cast<int64_t>(b));
      break;
    case BI_GE:
      if (both_int(a, b))
        return make_bool(static_cast<int64_t>(a) >= static_cast<int64_t>(b));
      break;
    case BI_QUOTIENT:
    case BI_REMAINDER:
    case BI_MODULO: {
      if (!both_int(a, b)) break;
      // No quotient or remainder of two fixnums overflows 64 bits.
      int64_t x = int_of(a), y = int_of(b);
      if (y == 0) break;
      int64_t r = p == BI_QUOTIENT ? x / y : x % y;
      if (p == BI_MODULO && r != 0 && (r < 0) != (y < 0)) r += y;
      return make_int(r);
    }
    default:
      break;
  }
  done = false;
  return 0;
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
  for (uint64_t n : {BI_EQVP, BI_ADD, BI_SUB, BI_MUL, BI_EQ, BI_LT, BI_GT, BI_LE, BI_GE, BI_VECREF,
                     BI_QUOTIENT, BI_REMAINDER, BI_MODULO})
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
  Value v, w = 0, item = 0;
  if (!operand_in_place<depth>(car(a), e, v)) return false;
  if (rest != VAL_NIL && !operand_in_place<depth>(car(rest), e, w)) return false;
  if (n == BI_VECSET && !operand_in_place<depth>(car(third), e, item)) return false;
  bool done;
  Value r = prim_compute(n, v, w, item, done);
  if (!done) return false;
  out = r;
  return true;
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
// Operands of an application: the rest of a form, or the operand nodes of a
// compiled application. `more` tells whether one is left, `next` evaluates
// it, `done` checks the end (a form's list must be proper), `rest` gives the
// values of all that are left as a new list.

struct FormOperands {
  Value exprs;
  bool more() const { return is_pair(exprs); }
  Value next(EnvNode* e) {
    Value v = eval_operand(car(exprs), e);
    exprs = cdr(exprs);
    return v;
  }
  void done() const {
    if (exprs != VAL_NIL) die_error("eval", "improper argument list");
  }
  Value rest(EnvNode* e) { return eval_list(exprs, e); }
  uint64_t count_up_to(uint64_t most) const {
    uint64_t n = 0;
    for (Value x = exprs; is_pair(x) && n < most; x = cdr(x)) n++;
    return n;
  }
};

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
// call. Gives the loop closure.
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
      for (uint32_t i = next; i < last; i++)
        if (!part_value<suspends>(r, i, v)) return false;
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

// cold_parts from the start, each part evaluated in place: as step_node.
[[gnu::noinline]] static bool step_node_cold(const Node*& n, EnvNode*& e, Value& out) {
  Run r{n, e, nullptr, 0, 0, 0};
  bool given = cold_parts<false>(r, -1, 0, out);
  n = r.n;
  e = r.e;
  return given;
}

// The compiled node n in tail position, not an application: true with its
// value in `out`, false when the evaluation goes on with node n or, n null,
// with the form x.
EVAL_HOT static inline bool step_node(const Node*& n, Value& x, EnvNode*& e, Value& out) {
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
    case Op::GENERIC:
      x = n->form;
      n = nullptr;
      return false;
    default:
      return step_node_cold(n, e, out);
  }
}

// The operator of an application, out of the loop's frame.
[[gnu::noinline]] static Value operator_value(Value h, EnvNode* e) { return eval_operand(h, e); }

// What a step of the evaluation of a form gives: its value (in `out`), the
// next form (x), the next compiled node (n, with its tree's key in `out`), or
// the news that it is an application after all.
enum class Step { VALUE, FORM, NODE, APPLY };

// A step that gives the value v.
static inline Step give(Value& out, Value v) {
  out = v;
  return Step::VALUE;
}

// The form x, whose head h is a symbol, when it is a special form or a macro
// use: a step of it, which may leave the next form in x and e. Kept out of
// the evaluation loop, whose frame every level of recursion pays for.
[[gnu::noinline]] static Step form_step(Value& x, EnvNode*& e, const Node*& n, Value& out) {
  Value h = car(x);
  Value a = cdr(x);
  if (h >= form_lo && h <= form_hi) {
    if (h == sym_quote_val) {
      return give(out, form_part(a, x));
    } else if (h == sym_if_val) {
      Value test = form_part(a, x);
      Value then = form_part(a, x);
      if (is_truthy(eval_nested(test, e))) {
        x = then;
      } else {
        if (!is_pair(a)) return give(out, VAL_VOID);
        x = car(a);
      }
      return Step::FORM;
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
      return give(out, VAL_VOID);
    } else if (h == sym_setbang_val) {
      Value name = form_part(a, x);
      if (!is_sym(name)) malformed(x);
      Value v = eval(form_part(a, x), e);
      env_set_both(name, v, e);
      return give(out, VAL_VOID);
    } else if (h == sym_lambda_val) {
      Value params = form_part(a, x);
      if (!is_pair(a)) malformed(x);
      return give(out, make_closure(params, wrap_begin(a), e));
    } else if (h == sym_begin_val) {
      x = body_tail(a, e, x);
      return Step::FORM;
    } else if (h == sym_let_val || h == sym_let_star_val) {
      if (!is_pair(a)) malformed(x);
      if (h == sym_let_val && is_sym(car(a))) {
        Value loop = named_let(x, e);
        const Tree* t = allocation_counted() ? nullptr : tree_find(loop);
        if (t) {
          n = t->body;
          out = t->key;
          return Step::NODE;
        }
        x = closure_body(loop);
        return Step::FORM;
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
      return Step::FORM;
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
        return give(out, VAL_VOID);
      }
      x = body_tail(cdr(chosen), e, x);
      return Step::FORM;
    } else if (h == sym_case_val) {
      if (a == VAL_NIL) return give(out, VAL_VOID);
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
        return give(out, VAL_VOID);
      }
      x = body_tail(cdr(chosen), e, x);
      return Step::FORM;
    } else if (h == sym_and_val || h == sym_or_val) {
      bool is_and = h == sym_and_val;
      if (a == VAL_NIL) return give(out, is_and ? VAL_TRUE : VAL_FALSE);
      for (;;) {
        if (!is_pair(a)) malformed(x);
        Value rest = cdr(a);
        if (rest == VAL_NIL) break;
        Value v = eval(car(a), e);
        if (is_and && !is_truthy(v)) return give(out, VAL_FALSE);
        if (!is_and && is_truthy(v)) return give(out, v);
        a = rest;
      }
      x = car(a);
      return Step::FORM;
    } else if (h == sym_when_val || h == sym_unless_val) {
      if (a == VAL_NIL) return give(out, VAL_VOID);
      Value test = form_part(a, x);
      if (is_truthy(eval(test, e)) != (h == sym_when_val)) return give(out, VAL_VOID);
      x = body_tail(a, e, x);
      return Step::FORM;
    }
    if constexpr (BUILD_FULL) {
      if (h == sym_quasiquote_val) return give(out, quasiquote_expand(form_part(a, x), e));
      if (h == sym_define_mac_val) return give(out, eval_define_macro(x, e));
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
        return Step::FORM;
      }
    }
  }
  return Step::APPLY;
}

// A form that a loop of nodes only hands to a nested evaluation, which goes
// on from there as this evaluation would have: the call this one noted is
// forgotten, as the next call it made would have replaced it.
[[gnu::noinline]] static Value hand_over(Value x, EnvNode* e, uintptr_t here) {
  if (backtrace_on) backtrace_leave(reinterpret_cast<const void*>(here));
  return eval(x, e);
}

// True while the native stack has room for evaluations nested in
// activations of their own (see stack_nest_limit).
EVAL_HOT static inline bool nests() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > stack_nest_limit;
}

// A step of the compiled node n in tail position of the evaluation whose
// frame-stack words begin at `mark` and which `here` stands for: true with
// the evaluation's value in `out`, false when it goes on with node n or,
// n null, with the form x. Without `forms` a form in tail position is handed
// to a nested evaluation, whose value is then this one's.
template <bool forms>
EVAL_HOT static inline bool node_step(Value& x, const Node*& n, EnvNode*& e, Value* mark,
                                      uintptr_t here, uint64_t& node_words, Value& running,
                                      Value& out, bool suspends) {
  if (n->op != Op::APP) {
    if (step_node(n, x, e, out)) return true;
    if (!n) {
      if constexpr (forms) return false;
      out = hand_over(x, e, here);
      return true;
    }
    if (n->op != Op::APP) return false;
  }
  if (n->deep & suspends) return false;  // the loop suspends its parts
  if (app_stale(n)) {
    if constexpr (forms) {
      x = n->form;
      n = nullptr;
      return false;
    }
    out = hand_over(n->form, e, here);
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
      x = closure_body(f);
      n = nullptr;
      return false;
    }
    out = hand_over(closure_body(f), e, here);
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
    out = hand_over(closure_body(f), r.e, r.here);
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

// The loop of an activation that runs nodes only, whose frame-stack words
// begin at `mark`: where the nodes hand over to a form in tail position, a
// nested evaluation takes the form, and goes on with everything that follows
// in constant stack. Deep parts are suspended on the frame stack rather than
// nested, so that recursion through compiled calls takes no native stack.
template <bool suspends>
EVAL_HOT static inline Value node_loop(const Node* n, EnvNode* e, Value* mark, uintptr_t here,
                                       uint64_t& node_words, Value& running) {
  Value x = 0, out;
  if constexpr (!suspends) {
    for (;;)
      if (node_step<false>(x, n, e, mark, here, node_words, running, out, false)) return out;
  } else {
    Value* const base = mark;
    const uintptr_t native = here;
    Run r{n, e, mark, here, node_words, running};
    for (;;) {
      bool given = false;  // out holds the value of the evaluation r
      uint32_t from = 0;   // the operand of the application r.n to go on from
      n = r.n;
      if (!n->deep) {
        if (!node_step<false>(x, r.n, r.e, r.mark, r.here, r.node_words, r.running, out, true))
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
        out = hand_over(n->form, r.e, r.here);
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

// The loop of an activation that runs forms, whose frame-stack words begin
// at `mark`: a form x (n null) or a compiled node n; a closure whose tree
// fits the call continues with the tree.
EVAL_HOT static inline Value form_loop(Value x, const Node* n, EnvNode* e, Value pre_f, Value* mark,
                                       uintptr_t here, uint64_t& node_words, Value& running) {
  for (;;) {
    Value a, f;
    if (n) {
      Value out;
      if (node_step<true>(x, n, e, mark, here, node_words, running, out, false)) return out;
      continue;
    }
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
        if ((h >= form_lo && h <= form_hi) || (BUILD_FULL && env_may_name_macro(h))) {
          Value out;
          Step st = form_step(x, e, n, out);
          if (st == Step::VALUE) return out;
          if (st == Step::NODE) running = out;
          if (st != Step::APPLY) continue;
        }
      }
      f = operator_value(h, e);
    }
    FormOperands ops{a};
    if (is_closure(f)) {
      // Every call of a closure from an expression enters here: its operands
      // are evaluated and its parameters bound, and its body becomes the
      // expression of this same evaluation (a tail call).
      const Tree* t = allocation_counted() ? nullptr : tree_find(f);
      bool complete;
      e = call_closure(f, ops, e, t, x, mark, here, node_words, complete);
      if (t && complete) {
        running = t->key;
        n = t->body;
      } else {
        x = closure_body(f);
      }
      continue;
    }
    return call_other(f, ops, e, x, here);
  }
}

// One evaluation: the frame-stack words from `mark` up are its own.
// `suspends`: a loop of nodes that suspends its deep parts.
template <bool forms, bool suspends = false>
EVAL_HOT static inline Value activation(Value x, const Node* n, EnvNode* e, Value f) {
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
  Value running = 0;
  Value v;
  if constexpr (forms)
    v = form_loop(x, n, e, f, mark, here, node_words, running);
  else
    v = node_loop<suspends>(n, e, mark, here, node_words, running);
  asm volatile("" : : "g"(running));
  frame_sp = mark;
  frame_node_words -= node_words;
  return v;
}

Value eval(Value x, EnvNode* e, Value f) { return activation<true>(x, nullptr, e, f); }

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
  return eval(closure_body(f), e);
}

// An activation of its own for the loop that suspends, so that the frame of
// the nesting one, which every level of nesting pays, stays small.
[[gnu::noinline]] static Value eval_node_suspending(const Node* n, EnvNode* e) {
  return activation<false, true>(0, n, e, 0);
}

[[gnu::noinline]] static Value eval_node(const Node* n, EnvNode* e) {
  if (!nests()) return eval_node_suspending(n, e);
  return activation<false>(0, n, e, 0);
}
