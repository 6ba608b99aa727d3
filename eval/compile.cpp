// The analysis of closure bodies into trees of nodes, and the table that
// keeps each tree while its body lives.
#include "eval/compile.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "build/config.h"
#include "core/heap.h"
#include "core/symbol.h"
#include "eval/backtrace.h"
#include "eval/frames.h"
#include "eval/registry.h"
#include "gc/collect.h"
#include "gc/forget_list.h"

// Turns a closure's body into a tree of nodes the first time tree_find is asked for it, and hands
// out the same tree on later calls. The table is keyed by the address of the body's pair, so
// entries must go before that address can be reused: a sweep frees the trees of unmarked keys, and
// heap-restore sets aside those in the range it drops. What Analysis can't take apart becomes a
// GENERIC node holding the source form. Trees that are replaced or dropped by heap-restore wait in
// set_aside until compiled_release, and tree_generation rises whenever a tree leaves the table.
uint64_t tree_generation = 1;

namespace {

constexpr int NODE_BUDGET = 4096;  // nodes a tree may have; a larger body's rest stays forms

// What one tree owns.
struct TreeStore {
  Tree tree;
  // Nodes refer to each other by raw pointer. Each is allocated singly, so growth of this vector
  // moves the owners and never the nodes; deleting the store frees the whole tree at once.
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::unique_ptr<Node*[]>> kid_arrays;
  std::vector<std::unique_ptr<Value[]>> value_arrays;
  Value* values_of(const std::vector<Value>& v) {
    // The spare word keeps the array non-empty even for an empty v, and make_unique leaves it
    // zero.
    value_arrays.push_back(std::make_unique<Value[]>(v.size() + 1));
    Value* p = value_arrays.back().get();
    for (size_t i = 0; i < v.size(); i++) p[i] = v[i];
    return p;
  }
};

std::unordered_map<Value, TreeStore*> trees;  // by key
std::vector<TreeStore*> set_aside;            // trees that a running evaluation may still use

// Builtins whose application to this many operands the evaluator computes
// in place when the operands suit them.
constexpr auto prim_arity = [] {
  struct {
    bool one[BI_COUNT], two[BI_COUNT], three[BI_COUNT];
  } t{};
  for (uint64_t n :
       {BI_CAR,     BI_CDR,       BI_NULLP,     BI_PAIRP,     BI_NOT,   BI_ZEROP, BI_CADR,
        BI_NUMBERP, BI_INTEGERP,  BI_SYMBOLP,   BI_STRINGP,   BI_PROCP, BI_BOOLP, BI_VECP,
        BI_VECLEN,  BI_STRLENGTH, BI_NEGATIVEP, BI_POSITIVEP, BI_ODDP,  BI_EVENP, BI_LIST})
    t.one[n] = true;
  for (uint64_t n : {BI_EQVP, BI_ADD, BI_SUB, BI_MUL, BI_EQ, BI_LT, BI_GT, BI_LE, BI_GE, BI_VECREF,
                     BI_QUOTIENT, BI_REMAINDER, BI_MODULO, BI_CONS, BI_LIST})
    t.two[n] = true;
  // Entries not set stay false, so a builtin is taken in place only at the listed counts: BI_SUB
  // with two or three operands, but not with one.
  t.three[BI_VECSET] = t.three[BI_LIST] = t.three[BI_ADD] = t.three[BI_SUB] = true;
  return t;
}();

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

// One pass over one body, filling one store. The caller puts the parameters in `scope` first;
// whatever a let form adds is removed before its node is returned, so positions in `scope` mirror
// the chain of bindings at each point.
class Analysis {
 public:
  explicit Analysis(TreeStore& store) : store_(store) {}

  // The names bound at this point, the innermost last.
  std::vector<Value> scope;

  Node* form(Value x) {
    // Each call of form costs one, whatever it returns. Once the budget is spent, every remaining
    // subform becomes a single GENERIC node without being descended into, which bounds both the
    // work and the recursion.
    if (--budget_ < 0) return generic(x);
    if (is_sym(x)) return variable(x);
    if (!is_pair(x)) return constant(x);
    Value h = car(x);
    if (is_sym(h) && is_form_symbol(h)) return special(x, h, cdr(x));
    if constexpr (BUILD_FULL) {
      // Whether such a form is a call or an expansion is settled only when it is evaluated, so its
      // parts can't be analysed as operands.
      if (is_sym(h) && env_may_name_macro(h)) return generic(x);
    }
    if (!proper(cdr(x))) return generic(x);
    Node* n = node(Op::APP, x);
    n->macro_epoch = env_macro_epoch;
    uint32_t operands = length(cdr(x));
    // Kid 0 is the operator and the operands follow, which is why call_heap_frame starts at kids +
    // 1 and takes count - 1 as the number of arguments.
    std::vector<Node*> kids{form(h)};
    for (Value a = cdr(x); is_pair(a); a = cdr(a)) kids.push_back(form(car(a)));
    set_kids(n, kids);
    // Only a head that no enclosing binding shadows can stand for a global builtin. The choice
    // reflects what the global holds at analysis time. The check against BI_COUNT comes before the
    // tables are indexed.
    if (is_sym(h) && depth_of(h) == NO_DEPTH) {
      if (EnvNode* b = env_binding(h, nullptr); b && is_builtin(b->val)) {
        uint64_t p = builtin_number(b->val);
        // `list` keeps its argument list: built here, it is a new list all the same.
        if (p < BI_COUNT && (bi_reads_args_only[p] || p == BI_LIST) &&
            (operands == 1   ? prim_arity.one[p]
             : operands == 2 ? prim_arity.two[p]
                             : operands == 3 && prim_arity.three[p]))
          n->prim = static_cast<uint16_t>(p);
      }
    }
    // Shallow means an in-place builtin over shallow kids only; deep means some operand is not
    // shallow. With car and cdr naming the builtins, (car (cdr x)) is shallow. In (car (f x)) the
    // inner call has no prim, so the outer one is deep and not shallow. The operator itself never
    // makes a node deep.
    n->shallow = n->prim != NO_PRIM;
    for (uint32_t i = 0; i < n->count; i++) {
      n->shallow = n->shallow && n->kids[i]->shallow;
      n->deep = n->deep || (i > 0 && !n->kids[i]->shallow);
    }
    return n;
  }

  // A body list (proper, at least one form) as one node.
  Node* sequence(Value body, Value whole) {
    if (body == VAL_NIL) return constant(VAL_VOID);
    // The fallback node needs a complete form to evaluate, hence `whole` and not the bare list.
    if (!proper(body)) return generic(whole);
    if (cdr(body) == VAL_NIL) return form(car(body));
    Node* n = node(Op::BEGIN, whole);
    std::vector<Node*> kids;
    for (; is_pair(body); body = cdr(body)) kids.push_back(form(car(body)));
    set_kids(n, kids);
    return mark_deep(n);
  }

 private:
  TreeStore& store_;
  int budget_ = NODE_BUDGET;

  Node* node(Op op, Value form) {
    store_.nodes.push_back(std::make_unique<Node>());
    Node* n = store_.nodes.back().get();
    n->op = op;
    n->form = form;
    return n;
  }
  void set_kids(Node* n, const std::vector<Node*>& kids) {
    store_.kid_arrays.push_back(std::make_unique<Node*[]>(kids.size()));
    n->kids = store_.kid_arrays.back().get();
    n->count = static_cast<uint32_t>(kids.size());
    for (size_t i = 0; i < kids.size(); i++) n->kids[i] = kids[i];
  }
  // n, with `deep` set when a part it evaluates before its tail is not
  // shallow.
  static Node* mark_deep(Node* n) {
    // The kid in tail position is left out: (if a b c) checks only a, and a let checks its inits
    // but not its body. COND kids alternate test and body, so step 2 visits the tests, where a
    // null kid stands for else. The subtraction can't wrap, because the forms that reach it have
    // at least one kid.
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
      if (n->kids[i] && !n->kids[i]->shallow) n->deep = true;
    return n;
  }
  Value* values(const std::vector<Value>& v) { return store_.values_of(v); }
  Node* generic(Value x) { return node(Op::GENERIC, x); }
  Node* constant(Value v) {
    Node* n = node(Op::CONST, v);
    n->value = v;
    n->shallow = true;
    return n;
  }
  uint32_t depth_of(Value sym) const {
    // Searching from the end finds the innermost binding first: with scope a, b, a the name a has
    // depth 0 and b depth 1.
    for (size_t i = scope.size(); i-- > 0;)
      if (scope[i] == sym) return static_cast<uint32_t>(scope.size() - 1 - i);
    return NO_DEPTH;
  }
  Node* variable(Value sym) {
    uint32_t d = depth_of(sym);
    Node* n = node(d == NO_DEPTH ? Op::GLOBAL : Op::LOCAL, sym);
    n->sym = sym;
    n->depth = d;
    // The number of names bound around this point; for a GLOBAL node, none of them is sym.
    n->skip = static_cast<uint32_t>(scope.size());
    n->shallow = true;
    return n;
  }

  // The special form x, whose head is h and whose parts are a.
  Node* special(Value x, Value h, Value a) { return mark_deep(special_form(x, h, a)); }

  // Each case takes apart exactly what the general evaluator reads; anything
  // it would find malformed is left to it.
  Node* special_form(Value x, Value h, Value a) {
    if (h == sym_quote_val) return is_pair(a) ? constant(car(a)) : generic(x);
    if (h == sym_if_val) {
      if (!is_pair(a) || !is_pair(cdr(a))) return generic(x);
      Value rest = cdr(cdr(a));
      Node* n = node(Op::IF, x);
      // A missing else part becomes a void constant, so an IF node always has three kids.
      set_kids(n, {form(car(a)), form(car(cdr(a))),
                   is_pair(rest) ? form(car(rest)) : constant(VAL_VOID)});
      return n;
    }
    if (h == sym_define_val) {
      if (!is_pair(a)) return generic(x);
      Value target = car(a), rest = cdr(a);
      if (is_pair(target)) {
        if (!is_sym(car(target)) || !is_pair(rest)) return generic(x);
        // For (define (f x) x) sym is f and value is the parameter list (x). The inner body is not
        // analysed here; it gets its own tree when tree_find is given the closure.
        Node* n = node(Op::DEFINE_PROC, x);
        n->sym = car(target);
        n->value = cdr(target);
        return n;
      }
      if (!is_sym(target)) return generic(x);
      Node* n = node(Op::DEFINE, x);
      n->sym = target;
      // A define without a value is a node with no kids, which mark_deep allows for.
      if (rest == VAL_NIL) return n;
      if (!is_pair(rest)) return generic(x);
      set_kids(n, {form(car(rest))});
      return n;
    }
    if (h == sym_setbang_val) {
      if (!is_pair(a) || !is_sym(car(a)) || !is_pair(cdr(a))) return generic(x);
      Node* n = node(Op::SET, x);
      n->sym = car(a);
      n->depth = depth_of(car(a));
      n->skip = static_cast<uint32_t>(scope.size());
      set_kids(n, {form(car(cdr(a)))});
      return n;
    }
    if (h == sym_lambda_val) {
      if (!is_pair(a) || !is_pair(cdr(a))) return generic(x);
      Node* n = node(Op::LAMBDA, x);
      n->value = car(a);
      return n;
    }
    if (h == sym_begin_val) return sequence(a, x);
    if (h == sym_let_val || h == sym_let_star_val) {
      if (!is_pair(a) || is_sym(car(a))) return generic(x);  // named let: a form
      Value bindings = car(a), body = cdr(a);
      if (!is_pair(body) || !proper(body) || !proper(bindings)) return generic(x);
      std::vector<Value> names;
      // All bindings are checked before any name enters `scope`, so a return to the general
      // evaluator can't leave stray names behind.
      for (Value b = bindings; is_pair(b); b = cdr(b)) {
        Value one = car(b);
        if (!is_pair(one) || !is_sym(car(one)) || !is_pair(cdr(one))) return generic(x);
        names.push_back(car(one));
      }
      bool sequential = h == sym_let_star_val;
      Node* n = node(sequential ? Op::LET_STAR : Op::LET, x);
      std::vector<Node*> kids;
      size_t outer = scope.size();
      // In let* each init sees the names before it; in let they all see only the outer scope. For
      // (let* ((a 1) (b a)) b) the init of b finds a at depth 0, and in the body b is at depth 0
      // and a at depth 1. The body is the last kid.
      for (Value b = bindings; is_pair(b); b = cdr(b)) {
        kids.push_back(form(car(cdr(car(b)))));
        if (sequential) scope.push_back(car(car(b)));
      }
      if (!sequential) scope.insert(scope.end(), names.begin(), names.end());
      kids.push_back(sequence(body, x));
      scope.resize(outer);
      set_kids(n, kids);
      n->syms = values(names);
      return n;
    }
    if (h == sym_cond_val) {
      if (!proper(a)) return generic(x);
      // Clause i gives kids 2i (its test, null for else) and 2i + 1 (its body).
      std::vector<Node*> kids;
      for (; is_pair(a); a = cdr(a)) {
        Value clause = car(a);
        if (!is_pair(clause) || !proper(cdr(clause))) return generic(x);
        kids.push_back(car(clause) == sym_else_val ? nullptr : form(car(clause)));
        kids.push_back(sequence(cdr(clause), x));
      }
      Node* n = node(Op::COND, x);
      set_kids(n, kids);
      return n;
    }
    if (h == sym_case_val) {
      if (a == VAL_NIL) return constant(VAL_VOID);
      if (!proper(a)) return generic(x);
      // Kid 0 is the key expression and kid i + 1 the body of clause i, whose data list, or the
      // else symbol, is syms[i]. So (case x ((1 2) a) (else b)) has kids x, a, b and syms (1 2),
      // else.
      std::vector<Node*> kids{form(car(a))};
      std::vector<Value> data;
      for (Value c = cdr(a); is_pair(c); c = cdr(c)) {
        Value clause = car(c);
        if (!is_pair(clause) || !proper(cdr(clause))) return generic(x);
        if (car(clause) != sym_else_val && !proper(car(clause))) return generic(x);
        data.push_back(car(clause));
        kids.push_back(sequence(cdr(clause), x));
      }
      Node* n = node(Op::CASE, x);
      set_kids(n, kids);
      n->syms = values(data);
      return n;
    }
    if (h == sym_and_val || h == sym_or_val) {
      bool is_and = h == sym_and_val;
      if (a == VAL_NIL) return constant(is_and ? VAL_TRUE : VAL_FALSE);
      if (!proper(a)) return generic(x);
      Node* n = node(is_and ? Op::AND : Op::OR, x);
      std::vector<Node*> kids;
      for (; is_pair(a); a = cdr(a)) kids.push_back(form(car(a)));
      set_kids(n, kids);
      return n;
    }
    if (h == sym_when_val || h == sym_unless_val) {
      if (a == VAL_NIL) return constant(VAL_VOID);
      if (!is_pair(a) || !proper(cdr(a))) return generic(x);
      Node* n = node(h == sym_when_val ? Op::WHEN : Op::UNLESS, x);
      set_kids(n, {form(car(a)), sequence(cdr(a), x)});
      return n;
    }
    return generic(x);  // quasiquote, define-macro
  }
};

// True when the parameter list p binds what the tree's parameters bind.
bool same_params(const Tree& t, Value p) {
  uint32_t i = 0;
  // The bound on i comes before the read of names[i]. With fixed names a and b and no rest, (a b)
  // matches, while (a b . c) ends in a symbol and does not.
  for (; is_pair(p); p = cdr(p), i++)
    if (i >= t.fixed || car(p) != t.names[i]) return false;
  if (i != t.fixed) return false;
  return t.rest ? p == t.names[i] : !is_sym(p);
}

void free_store(TreeStore* s) { delete s; }

TreeStore* analyse(Value f, Value key, bool seq) {
  auto* s = new TreeStore;
  Analysis an(*s);
  // First parameter first, a rest parameter last, the order in which bind_params pushes them. For
  // (a b . r) that puts r at depth 0 and a at depth 2.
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
    // Overwritten at each pair, so the last pair decides: (a . r) gives fixed 1 and rest true. A
    // bare symbol as parameter list never enters this loop and is handled after it.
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
  // Counted in kids, operator included: two fixed parameters give 3. Otherwise the value is a
  // count no application comes near.
  s->tree.direct_from = s->tree.direct ? s->tree.fixed + 1 : UINT32_MAX;
  s->tree.leaf = s->tree.body->shallow;
  return s;
}

// Before a sweep, while the marks tell what survives.
void sweep_trees() {
  tree_generation++;
  for (auto i = trees.begin(); i != trees.end();) {
    // An unmarked key is about to be freed, and a new pair at the same address would otherwise
    // find this tree.
    if (header_of(untag(i->first)) & 1) {
      ++i;
      continue;
    }
    free_store(i->second);
    i = trees.erase(i);
  }
}

}  // namespace

// Gives null when the body has no pair to serve as key or when the parameters differ from the
// tree's; call_closure copes with a null tree by examining the body itself.
Tree* tree_find(Value f) {
  Value body = closure_body(f);
  Value key = tree_key(body);
  if (!is_pair(key)) return nullptr;
  // A key other than the body itself is a list of forms to run in sequence.
  bool seq = key != body;
  TreeStore*& s = trees[key];
  // Both the choice of macro heads and the reading of the key are fixed in the nodes, so a change
  // in either calls for a new analysis. The old tree is only set aside, since an evaluation may be
  // in the middle of it.
  if (s && (s->tree.macro_epoch != env_macro_epoch || s->tree.sequence != seq)) {
    set_aside.push_back(s);
    tree_generation++;
    s = nullptr;
  }
  if (!s) s = analyse(f, key, seq);
  // Checked on found trees too, because depths and names were worked out for one parameter list. A
  // mismatch leaves the stored tree in place.
  if (!same_params(s->tree, closure_params(f))) return nullptr;
  return &s->tree;
}

// heap-restore gives back [lo, hi).
static void compiled_drop_range(const void* lo, const void* hi) {
  for (auto i = trees.begin(); i != trees.end();) {
    const void* p = untag(i->first);
    if (p < lo || p >= hi) {
      ++i;
      continue;
    }
    // Set aside and not freed, unlike in sweep_trees: the evaluation that asked for the restore
    // may still be walking this tree.
    set_aside.push_back(i->second);
    i = trees.erase(i);
  }
  tree_generation++;
}

// The trees of bodies a sweep frees are freed, those of memory given back set aside.
[[maybe_unused]] static const bool trees_forget =
    forget_list_add({sweep_trees, compiled_drop_range});

// To be called only when no evaluation can still hold a tree that was set aside; trees in the
// table are untouched.
void compiled_release() {
  for (TreeStore* s : set_aside) free_store(s);
  set_aside.clear();
}
