// The analysis of closure bodies into trees of nodes, and the table that
// keeps each tree while its body lives.
#include "eval/analysis.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "build/config.h"
#include "core/heap.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "eval/backtrace.h"
#include "eval/frames.h"
#include "eval/in_place.h"
#include "eval/registry.h"
#include "gc/collect.h"
#include "gc/forget_list.h"

uint64_t tree_generation = 1;

// What one tree owns.
struct TreeStore {
  Tree tree;
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<Node*[]>> kid_arrays;
  std::vector<std::unique_ptr<Value[]>> value_arrays;
  Value* values_of(const std::vector<Value>& v) {
    value_arrays.push_back(std::make_unique<Value[]>(v.size() + 1));
    Value* p = value_arrays.back().get();
    for (size_t i = 0; i < v.size(); i++) p[i] = v[i];
    return p;
  }
  // The tree of the same body that finds by a search the names `tree` finds
  // below its parameters, for closures made in other chains; made when first
  // wanted.
  TreeStore* searching_outer = nullptr;
  ~TreeStore() {
    for (auto& n : nodes) delete n->lazy;
    delete searching_outer;
  }
};

namespace {

constexpr int NODE_BUDGET = 4096;  // nodes a tree may have; a larger body's rest stays forms

std::unordered_map<Value, TreeStore*> trees;        // by key: the trees that find names by position
std::unordered_map<Value, TreeStore*> named_trees;  // by key: the trees that find names by a search
std::vector<TreeStore*> set_aside;                  // trees that a running evaluation may still use
std::vector<TreeStore*> datum_stores;               // the trees of the evaluations of datums, innermost last

// True for a proper list.
bool proper(Value l) {
  for (; is_pair(l); l = cdr(l)) {
  }
  return l == VAL_NIL;
}

uint32_t length(Value l) {
  uint32_t n = 0;
  for (; is_pair(l); l = cdr(l)) n++;
  return n;
}

// A (name init) binding of let, let* or named let.
bool binding_ok(Value b) { return is_pair(b) && is_sym(car(b)) && is_pair(cdr(b)); }

// For each special form, true when the form with parts a is one the
// evaluator takes as a whole form: malformed anywhere in its shape, a named
// let, quasiquote or define-macro.
bool quote_whole(Value a) { return !is_pair(a); }
bool if_whole(Value a) { return !is_pair(a) || !is_pair(cdr(a)); }
bool define_whole(Value a) {
  if (!is_pair(a)) return true;
  Value target = car(a), rest = cdr(a);
  if (is_pair(target)) return !is_sym(car(target)) || !is_pair(rest);
  return !is_sym(target) || (rest != VAL_NIL && !is_pair(rest));
}
bool set_whole(Value a) { return !is_pair(a) || !is_sym(car(a)) || !is_pair(cdr(a)); }
bool lambda_whole(Value a) { return !is_pair(a) || !is_pair(cdr(a)); }
bool sequence_whole(Value a) { return !proper(a); }
bool let_whole(Value a) {
  if (!is_pair(a) || is_sym(car(a))) return true;
  Value bindings = car(a), body = cdr(a);
  if (!is_pair(body) || !proper(body) || !proper(bindings)) return true;
  for (Value b = bindings; is_pair(b); b = cdr(b))
    if (!binding_ok(car(b))) return true;
  return false;
}
bool cond_whole(Value a) {
  if (!proper(a)) return true;
  for (; is_pair(a); a = cdr(a))
    if (!is_pair(car(a)) || !proper(cdr(car(a)))) return true;
  return false;
}
bool case_whole(Value a) {
  if (a == VAL_NIL) return false;
  if (!proper(a)) return true;
  for (Value c = cdr(a); is_pair(c); c = cdr(c)) {
    Value clause = car(c);
    if (!is_pair(clause) || !proper(cdr(clause))) return true;
    if (car(clause) != sym_else_val && !proper(car(clause))) return true;
  }
  return false;
}
bool when_whole(Value a) { return a != VAL_NIL && (!is_pair(a) || !proper(cdr(a))); }
bool always_whole(Value) { return true; }

// True when the special form headed h with parts a is taken as a whole.
bool special_taken_whole(Value h, Value a) {
#define FORM(slot, analysis, whole) \
  if (h == slot) return whole(a);
#include "eval/forms.def"
#undef FORM
  return true;
}

constexpr int LAZY_DEPTH = 256;                 // nesting analysed at once in a whole-form region
constexpr uintptr_t LAZY_STACK_ROOM = 64 << 10;  // native stack the analysis leaves unused

class Analysis {
 public:
  explicit Analysis(TreeStore& store, bool whole) : store_(store), whole_(whole) {}

  // The names bound at this point, the innermost last: first those of the
  // chain the closure was made in that the tree finds by position
  // (`chain_names` of them), then the body's own.
  std::vector<Value> scope;
  uint32_t chain_names = 0;

  Node* form(Value x) {
    if (!whole_ && (--budget_ < 0 || taken_whole(x))) return whole_region(x);
    if (whole_ && (depth_ > LAZY_DEPTH || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) <
                                              stack_limit + LAZY_STACK_ROOM))
      return node(Op::LAZY, x);
    depth_++;
    Node* n = analyse(x);
    depth_--;
    return n;
  }

  // A body list as one node; `whole` is the form it belongs to.
  Node* sequence(Value body, Value whole) {
    if (body == VAL_NIL) return constant(VAL_VOID);
    if (!whole_ && !proper(body)) {
      whole_ = true;
      Node* k = sequence(body, whole);
      whole_ = false;
      return form_entry(k, whole);
    }
    std::vector<Node*> kids;
    for (; is_pair(body); body = cdr(body)) kids.push_back(form(car(body)));
    if (body != VAL_NIL) kids.push_back(malformed(whole));
    if (kids.size() == 1) return kids[0];
    Node* n = node(Op::BEGIN, whole);
    set_kids(n, kids);
    return mark_part_may_call(n);
  }

 private:
  TreeStore& store_;
  bool whole_;  // analysing a whole-form region
  int budget_ = NODE_BUDGET;
  int depth_ = 0;
  bool parts_stopped_ = false;  // unquoted_parts met the analysis depth

  // True when the form x is one the evaluator takes as a whole.
  static bool taken_whole(Value x) {
    if (!is_pair(x)) return false;
    Value h = car(x);
    if (is_sym(h) && is_form_symbol(h)) return special_taken_whole(h, cdr(x));
    if constexpr (BUILD_FULL) {
      if (is_sym(h) && env_may_name_macro(h)) return true;
    }
    return !proper(cdr(x));
  }

  Node* whole_region(Value x) {
    whole_ = true;
    depth_++;
    Node* k = analyse(x);
    depth_--;
    whole_ = false;
    return form_entry(k, x);
  }
  Node* form_entry(Node* k, Value x) {
    Node* n = node(Op::FORM, x);
    n->whole_form = true;
    set_kids(n, {k});
    return n;
  }

  Node* analyse(Value x) {
    if (is_sym(x)) return variable(x);
    if (!is_pair(x)) return constant(x);
    Value h = car(x);
    if (is_sym(h) && is_form_symbol(h)) return mark_part_may_call(special(x, h, cdr(x)));
    if constexpr (BUILD_FULL) {
      if (is_sym(h) && env_may_name_macro(h)) {
        Node* n = node(Op::MACRO, x);
        n->sym = h;
        set_kids(n, {application(x)});
        return n;
      }
    }
    return application(x);
  }

  Node* application(Value x) {
    Value h = car(x);
    if (!proper(cdr(x))) {
      Node* n = node(Op::IMPROPER, x);
      std::vector<Node*> kids{form(h)};
      for (Value a = cdr(x); is_pair(a); a = cdr(a)) kids.push_back(form(car(a)));
      set_kids(n, kids);
      return n;
    }
    Node* n = node(Op::APP, x);
    n->macro_epoch = env_macro_epoch;
    uint32_t operands = length(cdr(x));
    std::vector<Node*> kids{form(h)};
    for (Value a = cdr(x); is_pair(a); a = cdr(a)) kids.push_back(form(car(a)));
    set_kids(n, kids);
    if (is_sym(h) && depth_of(h) == NO_DEPTH) {
      if (EnvNode* b = env_binding(h, nullptr); b && is_builtin(b->val)) {
        uint64_t p = builtin_number(b->val);
        // `list` keeps its argument list: built here, it is a new list all
        // the same, though its pairs are made last first, as a whole form
        // never makes them.
        if (p < BI_COUNT && (bi_reads_args_only[p] || (p == BI_LIST && !whole_)) &&
            (operands == 1   ? prim_arity.one[p]
             : operands == 2 ? prim_arity.two[p]
                             : operands == 3 && prim_arity.three[p]))
          n->prim = static_cast<uint16_t>(p);
      }
    }
    n->calls_nothing = n->prim != NO_PRIM;
    for (uint32_t i = 0; i < n->count; i++) {
      n->calls_nothing = n->calls_nothing && n->kids[i]->calls_nothing;
      n->part_may_call = n->part_may_call || (i > 0 && !n->kids[i]->calls_nothing);
    }
    return n;
  }

  Node* node(Op op, Value form) {
    store_.nodes.push_back(std::make_unique<Node>());
    Node* n = store_.nodes.back().get();
    n->op = op;
    n->form = form;
    n->whole_form = whole_;
    return n;
  }
  void set_kids(Node* n, const std::vector<Node*>& kids) {
    store_.kid_arrays.push_back(std::make_unique<Node*[]>(kids.size()));
    n->kids = store_.kid_arrays.back().get();
    n->count = static_cast<uint32_t>(kids.size());
    for (size_t i = 0; i < kids.size(); i++) n->kids[i] = kids[i];
  }
  // n, with `part_may_call` set when a part it evaluates before its tail
  // may call a closure.
  static Node* mark_part_may_call(Node* n) {
    uint32_t parts = 0, step = 1;  // kids [0, parts) by step
    switch (n->op) {
      case Op::IF:
      case Op::WHEN:
      case Op::UNLESS:
      case Op::CASE:
      case Op::DEFINE:
      case Op::SET:
        parts = n->count ? 1 : 0;
        break;
      case Op::BEGIN:
      case Op::AND:
      case Op::OR:
      case Op::LET:
      case Op::LET_STAR:
        parts = n->count - 1;
        break;
      case Op::COND:
        parts = n->count;
        step = 2;
        break;
      default:
        return n;
    }
    for (uint32_t i = 0; i < parts; i += step)
      if (n->kids[i] && !n->kids[i]->calls_nothing) n->part_may_call = true;
    return n;
  }
  Value* values(const std::vector<Value>& v) { return store_.values_of(v); }
  Node* malformed(Value x) { return node(Op::MALFORMED, x); }
  Node* constant(Value v) {
    Node* n = node(Op::CONST, v);
    n->value = v;
    n->calls_nothing = true;
    return n;
  }
  // The nodes of the body's own names at this point, which a search for a
  // name found in no scope passes over.
  uint32_t own_names() const { return static_cast<uint32_t>(scope.size()) - chain_names; }
  uint32_t depth_of(Value sym) const {
    for (size_t i = scope.size(); i-- > 0;)
      if (scope[i] == sym) return static_cast<uint32_t>(scope.size() - 1 - i);
    return NO_DEPTH;
  }
  Node* variable(Value sym) {
    uint32_t d = depth_of(sym);
    Node* n = node(d == NO_DEPTH ? Op::GLOBAL : Op::LOCAL, sym);
    n->sym = sym;
    n->depth = d;
    n->skip = own_names();
    n->calls_nothing = true;
    return n;
  }

  // The special form x, whose head is h and whose parts are a, by its
  // analysis in eval/forms.def. Each analysis reads the parts in the order
  // the evaluation meets them; a part that is missing or of the wrong shape
  // becomes a MALFORMED node where the evaluation reaches it, after the
  // parts before it.
  Node* special(Value x, Value h, Value a) {
#define FORM(slot, analysis, whole) \
  if (h == slot) return analysis(x, a);
#include "eval/forms.def"
#undef FORM
    return malformed(x);
  }

  Node* quote_form(Value x, Value a) { return is_pair(a) ? constant(car(a)) : malformed(x); }

  Node* if_form(Value x, Value a) {
    if (!is_pair(a) || !is_pair(cdr(a))) return malformed(x);
    Value rest = cdr(cdr(a));
    Node* n = node(Op::IF, x);
    Node* test = form(car(a));
    Node* then = form(car(cdr(a)));
    set_kids(n, {test, then, is_pair(rest) ? form(car(rest)) : constant(VAL_VOID)});
    return n;
  }

  Node* define_form(Value x, Value a) {
    if (!is_pair(a)) return malformed(x);
    Value target = car(a), rest = cdr(a);
    if (is_pair(target)) {
      if (!is_sym(car(target)) || !is_pair(rest)) return malformed(x);
      Node* n = node(Op::DEFINE_PROC, x);
      n->sym = car(target);
      n->value = cdr(target);
      return n;
    }
    if (!is_sym(target)) return malformed(x);
    if (rest != VAL_NIL && !is_pair(rest)) return malformed(x);
    Node* n = node(Op::DEFINE, x);
    n->sym = target;
    if (rest != VAL_NIL) set_kids(n, {form(car(rest))});
    return n;
  }

  Node* set_form(Value x, Value a) {
    if (!is_pair(a) || !is_sym(car(a)) || !is_pair(cdr(a))) return malformed(x);
    Node* n = node(Op::SET, x);
    n->sym = car(a);
    n->depth = depth_of(car(a));
    n->skip = own_names();
    set_kids(n, {form(car(cdr(a)))});
    return n;
  }

  Node* lambda_form(Value x, Value a) {
    if (!is_pair(a) || !is_pair(cdr(a))) return malformed(x);
    Node* n = node(Op::LAMBDA, x);
    n->value = car(a);
    return n;
  }

  Node* begin_form(Value x, Value a) { return sequence(a, x); }

  Node* let_form(Value x, Value a) {
    if (!is_pair(a)) return malformed(x);
    if (is_sym(car(a))) return named_let(x, a);
    return let(x, a, false);
  }

  Node* let_star_form(Value x, Value a) {
    if (!is_pair(a)) return malformed(x);
    return let(x, a, true);
  }

  Node* and_form(Value x, Value a) { return and_or(x, a, Op::AND, VAL_TRUE); }
  Node* or_form(Value x, Value a) { return and_or(x, a, Op::OR, VAL_FALSE); }
  Node* and_or(Value x, Value a, Op op, Value none) {
    if (a == VAL_NIL) return constant(none);
    Node* n = node(op, x);
    std::vector<Node*> kids;
    for (; is_pair(a); a = cdr(a)) kids.push_back(form(car(a)));
    if (a != VAL_NIL) kids.push_back(malformed(x));
    set_kids(n, kids);
    return n;
  }

  Node* when_form(Value x, Value a) { return when_unless(x, a, Op::WHEN); }
  Node* unless_form(Value x, Value a) { return when_unless(x, a, Op::UNLESS); }
  Node* when_unless(Value x, Value a, Op op) {
    if (a == VAL_NIL) return constant(VAL_VOID);
    if (!is_pair(a)) return malformed(x);
    Node* n = node(op, x);
    Node* test = form(car(a));
    set_kids(n, {test, sequence(cdr(a), x)});
    return n;
  }

  Node* quasiquote_form(Value x, Value a) {
    if (!is_pair(a)) return malformed(x);
    Node* n = node(Op::QUASIQUOTE, x);
    n->value = car(a);
    std::vector<Node*> kids;
    unquoted_parts(car(a), kids, 0);
    set_kids(n, kids);
    return n;
  }

  Node* define_macro_form(Value x, Value) { return node(Op::DEFINE_MACRO, x); }

  Node* let(Value x, Value a, bool sequential) {
    Value bindings = car(a), body = cdr(a);
    if (!is_pair(body)) return malformed(x);
    Node* n = node(sequential ? Op::LET_STAR : Op::LET, x);
    std::vector<Node*> kids;
    std::vector<Value> names;
    size_t outer = scope.size();
    bool broken = false;
    for (; is_pair(bindings); bindings = cdr(bindings)) {
      Value one = car(bindings);
      if (!binding_ok(one)) {
        broken = true;
        break;
      }
      kids.push_back(form(car(cdr(one))));
      names.push_back(car(one));
      if (sequential) scope.push_back(car(one));
    }
    if (!is_pair(bindings) && bindings != VAL_NIL) broken = true;
    if (!sequential) scope.insert(scope.end(), names.begin(), names.end());
    kids.push_back(broken ? malformed(x) : sequence(body, x));
    scope.resize(outer);
    set_kids(n, kids);
    n->syms = values(names);
    return n;
  }

  Node* named_let(Value x, Value a) {
    Value rest = cdr(a);
    if (!is_pair(rest) || !is_pair(cdr(rest))) return malformed(x);
    Node* n = node(Op::NAMED_LET, x);
    std::vector<Node*> kids;
    Value bindings = car(rest);
    for (; is_pair(bindings); bindings = cdr(bindings)) {
      if (!binding_ok(car(bindings))) break;
      kids.push_back(form(car(cdr(car(bindings)))));
    }
    if (bindings != VAL_NIL) n->flags = MALFORMED_AFTER;
    set_kids(n, kids);
    return n;
  }

  Node* cond_form(Value x, Value a) {
    std::vector<Node*> kids;
    for (; is_pair(a); a = cdr(a)) {
      Value clause = car(a);
      if (!is_pair(clause)) break;
      kids.push_back(car(clause) == sym_else_val ? nullptr : form(car(clause)));
      kids.push_back(sequence(cdr(clause), x));
    }
    if (a != VAL_NIL) {  // a clause that is not a list, or the list's improper end
      kids.push_back(nullptr);
      kids.push_back(malformed(x));
    }
    Node* n = node(Op::COND, x);
    set_kids(n, kids);
    return n;
  }

  // The clauses' data go in syms as they stand: the evaluation walks them
  // and finds a malformed one there. A clause that is not a list, or the
  // list's improper end, gets the datum void, which no walk accepts.
  Node* case_form(Value x, Value a) {
    if (a == VAL_NIL) return constant(VAL_VOID);
    if (!is_pair(a)) return malformed(x);
    std::vector<Node*> kids{form(car(a))};
    std::vector<Value> data;
    Value c = cdr(a);
    for (; is_pair(c) && is_pair(car(c)); c = cdr(c)) {
      data.push_back(car(car(c)));
      kids.push_back(sequence(cdr(car(c)), x));
    }
    if (c != VAL_NIL) {
      data.push_back(VAL_VOID);
      kids.push_back(malformed(x));
    }
    Node* n = node(Op::CASE, x);
    set_kids(n, kids);
    n->syms = values(data);
    return n;
  }

  // The unquoted parts of a quasiquote template, in the order its expansion
  // evaluates them (eval/macro.cpp). Where a part is malformed the
  // expansion stops, so the parts after it are never wanted; beyond the
  // analysis depth the expansion evaluates the rest itself.
  void unquoted_parts(Value t, std::vector<Node*>& kids, int depth) {
    if (depth > LAZY_DEPTH) parts_stopped_ = true;
    for (; is_pair(t) && !parts_stopped_; t = cdr(t)) {
      if (car(t) == sym_unquote_val) {
        if (is_pair(cdr(t))) kids.push_back(form(car(cdr(t))));
        return;
      }
      if (is_pair(car(t)) && car(car(t)) == sym_unquote_spl_val) {
        if (!is_pair(cdr(car(t)))) return;
        kids.push_back(form(car(cdr(car(t)))));
        unquoted_parts(cdr(t), kids, depth + 1);
        return;
      }
      unquoted_parts(car(t), kids, depth + 1);
    }
  }
};

// True when the parameter list p binds what the tree's parameters bind.
bool same_params(const Tree& t, Value p) {
  uint32_t i = 0;
  for (; is_pair(p); p = cdr(p), i++)
    if (i >= t.fixed || car(p) != t.names[i]) return false;
  if (i != t.fixed) return false;
  return t.rest ? p == t.names[i] : !is_sym(p);
}

void free_store(TreeStore* s) { delete s; }

constexpr uint32_t OUTER_MOST = 8;        // chain nodes a tree may find its names in by position
constexpr int OUTER_SCAN_BUDGET = 4096;  // pairs of a body looked at for them

// Marks in `used` the names of `names` that the datum x holds anywhere, as
// a symbol or inside a list; false when x is larger than the budget.
bool mentions(Value x, const std::vector<Value>& names, std::vector<bool>& used, int& budget) {
  for (;;) {
    if (is_sym(x)) {
      for (size_t i = 0; i < names.size(); i++) used[i] = used[i] || names[i] == x;
      return true;
    }
    if (!is_pair(x)) return true;
    if (--budget < 0) return false;
    if (!mentions(car(x), names, used, budget)) return false;
    x = cdr(x);
  }
}

// The names of the chain closure f was made in, nearest first, that its
// body may find by position: the symbols of the chain's first heap nodes,
// up to the deepest one the body mentions.
std::vector<Value> outer_names(Value f) {
  std::vector<Value> names;
  for (const EnvNode* c = closure_env(f);
       c && names.size() < OUTER_MOST && c->sym != 0 && !in_frame_stack(c); c = c->next)
    names.push_back(c->sym);
  if (names.empty()) return names;
  std::vector<bool> used(names.size(), false);
  int budget = OUTER_SCAN_BUDGET;
  if (!mentions(closure_body(f), names, used, budget)) return {};
  size_t count = names.size();
  while (count > 0 && !used[count - 1]) count--;
  names.resize(count);
  return names;
}

// The tree of the body of closure f for calls that bind every parameter;
// with `outer`, it also finds by position the names outer_names gives.
TreeStore* analyse(Value f, Value key, bool seq, bool outer) {
  auto* s = new TreeStore;
  Analysis an(*s, false);
  std::vector<Value> around;
  if (outer) around = outer_names(f);
  an.scope.assign(around.rbegin(), around.rend());
  an.chain_names = static_cast<uint32_t>(around.size());
  s->tree.outer = s->values_of(around);
  s->tree.outer_count = static_cast<uint32_t>(around.size());
  for (Value p = closure_params(f);; p = cdr(p)) {
    if (is_sym(p)) {
      an.scope.push_back(p);
      break;
    }
    if (!is_pair(p)) break;
    an.scope.push_back(car(p));
  }
  s->tree.rest = false;
  s->tree.fixed = 0;
  for (Value p = closure_params(f); is_pair(p); p = cdr(p)) {
    s->tree.fixed++;
    s->tree.rest = is_sym(cdr(p));
  }
  if (is_sym(closure_params(f))) s->tree.rest = true;
  Value body = closure_body(f);
  s->tree.key = key;
  std::vector<Value> names;
  for (Value p = closure_params(f);; p = cdr(p)) {
    if (!is_pair(p)) {
      if (is_sym(p)) names.push_back(p);
      break;
    }
    names.push_back(car(p));
  }
  s->tree.names = s->values_of(names);
  s->tree.name_count = static_cast<uint32_t>(names.size());
  s->tree.macro_epoch = env_macro_epoch;
  s->tree.sequence = seq;
  s->tree.keeps_nothing = frame_body_keeps_nothing(body);
  s->tree.body = seq ? an.sequence(key, body) : an.form(key);
  s->tree.direct = s->tree.keeps_nothing && !s->tree.rest && s->tree.fixed <= 4;
  s->tree.direct_from = s->tree.direct ? s->tree.fixed + 1 : UINT32_MAX;
  s->tree.leaf = s->tree.body->calls_nothing;
  return s;
}

// A tree of the form x that finds every name by a search: key is x, or the
// list of the (begin ...) form x when seq.
TreeStore* analyse_named(Value x, Value key, bool seq) {
  auto* s = new TreeStore;
  Analysis an(*s, true);
  s->tree = Tree{};
  s->tree.key = key;
  s->tree.names = s->values_of({});
  s->tree.outer = s->tree.names;
  s->tree.macro_epoch = env_macro_epoch;
  s->tree.sequence = seq;
  s->tree.direct_from = UINT32_MAX;
  s->tree.body = seq ? an.sequence(key, x) : an.form(key);
  return s;
}

// Before a sweep, while the marks tell what survives.
// Frees the trees of the table whose keys the sweep will free.
void free_unmarked(std::unordered_map<Value, TreeStore*>& table) {
  for (auto i = table.begin(); i != table.end();) {
    if (header_of(untag(i->first)) & 1) {
      ++i;
      continue;
    }
    free_store(i->second);
    i = table.erase(i);
  }
}

void sweep_trees() {
  tree_generation++;
  free_unmarked(trees);
  free_unmarked(named_trees);
}

}  // namespace

// The last trees found by key, before the table: a call of a closure made at
// run time finds its body's tree here. A slot holds while tree_generation
// stays what it was when it was filled: every tree freed or set aside
// advances it.
struct TreeCacheSlot {
  Value key;
  TreeStore* store;
  uint64_t generation;
  Value params;  // the parameter list last found to be the tree's, or 0
};
constexpr uint64_t TREE_CACHE_BITS = 10;
static TreeCacheSlot tree_cache[uint64_t{1} << TREE_CACHE_BITS];

static TreeStore* tree_store_of(Value f, Value key, bool seq) {
  TreeStore*& s = trees[key];
  if (s && (s->tree.macro_epoch != env_macro_epoch || s->tree.sequence != seq)) {
    set_aside.push_back(s);
    tree_generation++;
    s = nullptr;
  }
  if (!s) s = analyse(f, key, seq, true);
  return s;
}

Tree* tree_find(Value f) {
  Value body = closure_body(f);
  Value key = tree_key(body);
  if (!is_pair(key)) return nullptr;
  bool seq = key != body;
  TreeCacheSlot& slot = tree_cache[(key * 0x9E3779B97F4A7C15ull) >> (64 - TREE_CACHE_BITS)];
  TreeStore* s = slot.store;
  if (slot.key != key || slot.generation != tree_generation ||
      s->tree.macro_epoch != env_macro_epoch || s->tree.sequence != seq) {
    s = tree_store_of(f, key, seq);
    slot = {key, s, tree_generation, 0};
  }
  // The same list while the generation holds (a sweep may free it and give
  // its address to another): the same parameters, as tree_for takes them.
  Value params = closure_params(f);
  if (slot.params != params) {
    if (!same_params(s->tree, params)) return nullptr;
    slot.params = params;
  }
  if (!outer_matches(&s->tree, closure_env(f))) [[unlikely]] {
    if (!s->searching_outer) s->searching_outer = analyse(f, key, seq, false);
    return &s->searching_outer->tree;
  }
  return &s->tree;
}

Tree* tree_of_form(Value x) {
  Value key = tree_key(x);
  bool seq = key != x;
  TreeStore*& s = named_trees[key];
  if (s && (s->tree.macro_epoch != env_macro_epoch || s->tree.sequence != seq)) {
    set_aside.push_back(s);
    tree_generation++;
    s = nullptr;
  }
  if (!s) s = analyse_named(x, key, seq);
  return &s->tree;
}

Tree* datum_tree(Value x) {
  TreeStore* s = analyse_named(x, x, false);
  datum_stores.push_back(s);
  return &s->tree;
}

void datum_tree_release(Tree* t) {
  while (!datum_stores.empty()) {
    TreeStore* s = datum_stores.back();
    datum_stores.pop_back();
    bool mine = &s->tree == t;
    free_store(s);
    if (mine) return;
  }
}

const Node* lazy_body(const Node* n) {
  if (!n->lazy) n->lazy = analyse_named(n->form, n->form, false);
  return n->lazy->tree.body;
}

// heap-restore gives back [lo, hi).
static void drop_range(std::unordered_map<Value, TreeStore*>& table, const void* lo,
                       const void* hi) {
  for (auto i = table.begin(); i != table.end();) {
    const void* p = untag(i->first);
    if (p < lo || p >= hi) {
      ++i;
      continue;
    }
    set_aside.push_back(i->second);
    i = table.erase(i);
  }
}

static void trees_drop_range(const void* lo, const void* hi) {
  drop_range(trees, lo, hi);
  drop_range(named_trees, lo, hi);
  tree_generation++;
}

// The trees of bodies a sweep frees are freed, those of memory given back set aside.
[[maybe_unused]] static const bool trees_forget =
    forget_list_add({sweep_trees, trees_drop_range});

void trees_release() {
  for (TreeStore* s : set_aside) free_store(s);
  set_aside.clear();
  for (TreeStore* s : datum_stores) free_store(s);
  datum_stores.clear();
}
