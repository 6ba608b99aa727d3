#pragma once
// Analysed code. Every datum the evaluator meets is analysed once, outside
// the heap, into a tree of nodes, each node one operation: a constant, a
// parameter or let name found at a known depth of the chain, a name found by
// a search, a special form with its parts taken apart, an application, a
// builtin on operands computed in place, a macro use, and a form found
// malformed, which raises its message when it is reached.
//
// A closure's body has a tree for calls that bind every parameter, whose
// names, and those of the first nodes of the chain the closure was made in,
// it finds by position; any other call, a top-level datum, the datum
// handed to `eval` and a macro's expansion run a tree that finds every name
// by a search of the chain. A node whose evaluation can call no closure
// `calls_nothing`; one with a part evaluated before its tail that may call
// one has `part_may_call`, and the evaluator may suspend it on the frame
// stack while that part runs.
//
// Some nodes stand where the evaluator takes a form as a whole rather than
// as parts analysed in advance: a macro use, a named let, quasiquote,
// define-macro, a malformed form, a form beyond the analysis budget. Such a
// region begins with a FORM node and every node in it is `whole_form`; the
// evaluator runs it in an activation of its own kind (see eval/eval.cpp).
//
// Nothing in the heap points into a tree. A tree is kept while its body is
// alive: the collector's sweep frees the trees of bodies it frees, and
// heap-restore sets aside the trees of the memory it gives back. A tree of a
// datum given to eval lives as long as that evaluation. A running
// evaluation holds its body where the collector sees it.

#include <cstddef>
#include <cstdint>

#include "core/env.h"
#include "core/symbol.h"
#include "core/value.h"

// The nodes of the special forms are listed with their forms in
// eval/forms.def, with what each holds.
enum class Op : uint8_t {
  CONST,   // value
  LOCAL,   // sym at `depth` nodes down the chain, else a lookup
  GLOBAL,  // sym, found below the `skip` nodes of the body's own names
#define PARTS(op, run) op,
#include "eval/forms.def"
  APP,  // kids: operator, operands; `prim`: the builtin its head was bound to
  // The nodes of whole forms, after all others (see is_whole_form_op).
  FORM,       // kids: the whole-form region it begins
  MALFORMED,  // form: raises its malformed-form message when reached
  IMPROPER,   // kids: operator, operands; then the improper-list message
  MACRO,      // sym: the head; kids: the form as an application, when no macro is found
  LAZY,       // form: analysed when first reached (nesting beyond the analysis depth)
#define WHOLE(op, run) op,
#include "eval/forms.def"
};

inline bool is_whole_form_op(Op op) { return op > Op::APP; }

inline constexpr uint32_t NO_DEPTH = UINT32_MAX;
inline constexpr uint16_t NO_PRIM = UINT16_MAX;
inline constexpr uint8_t MALFORMED_AFTER = 1;  // NAMED_LET: the form is malformed after its inits

struct TreeStore;

struct Node {
  Op op;
  uint16_t prim = NO_PRIM;    // APP: builtin number computed in place, when the head is it
  uint32_t depth = NO_DEPTH;  // LOCAL, SET: the depth of the name's node
  uint32_t skip = 0;          // GLOBAL, SET: nodes of the body's own names above the reference
  uint32_t count = 0;         // kids
  Value value = 0;            // CONST: the value; LAMBDA, DEFINE_PROC: the parameters
  Value sym = 0;              // LOCAL, GLOBAL, DEFINE, DEFINE_PROC, SET: the name
  Value form = 0;             // the source form
  Node** kids = nullptr;
  Value* syms = nullptr;  // LET, LET_STAR: the names; CASE: each clause's data
  // Its evaluation calls no closure (a constant, a name, a builtin computed
  // in place on such operands), so that it needs no evaluation of its own.
  bool calls_nothing = false;
  // A part evaluated before the tail (an operand, a test, an init, a form of
  // a sequence) may call one: such a part may be suspended for on the
  // frame stack rather than nested.
  bool part_may_call = false;
  // In a region the evaluator takes as whole forms (see the head of this file).
  bool whole_form = false;
  uint8_t flags = 0;
  mutable bool seen_leaf = false;  // APP: seen_tree (below) is a leaf's
  mutable bool params_noted = false;  // LAMBDA, DEFINE_PROC: the index knows the parameters
  // APP: the last closure body called here and its tree, valid while
  // tree_generation is unchanged.
  mutable uint64_t macro_epoch = 0;  // APP: the macros known when it was last looked at
  // GLOBAL, SET: the node a search from `from` found (from null: the node
  // env_index_hit gave, which any search finds) while env_bind_epoch was
  // cache_epoch.
  mutable EnvNode* cached = nullptr;
  mutable EnvNode* from = nullptr;
  mutable uint64_t cache_epoch = 0;
  mutable uint64_t any_chain_epoch = 0;  // cache_epoch, when from is null
  mutable Value seen_closure = 0, seen_body = 0, seen_params = 0;
  mutable struct Tree* seen_tree = nullptr;
  mutable TreeStore* lazy = nullptr;  // LAZY: its analysis, once reached
  mutable uint64_t seen_generation = 0, seen_epoch = 0;
};

struct Tree {
  Value key;  // the body form (the list of a (begin ...) body)
  // The parameters it was analysed for: their symbols in order, the rest
  // parameter last. Symbols live as long as the process, the list may not.
  const Value* names;
  uint32_t name_count;
  // The names the tree finds by position below its parameters: the symbols
  // of the first outer_count nodes of the chain a closure that runs it was
  // made in, nearest first. A closure whose chain begins otherwise runs the
  // tree tree_find gives it, which finds those names by a search.
  const Value* outer;
  uint32_t outer_count;
  uint64_t macro_epoch;
  bool sequence;       // the key is the list of a (begin ...) body
  bool keeps_nothing;  // the frame may stay off the heap
  bool rest;           // the parameters end in a rest parameter
  bool direct;         // keeps nothing, no rest parameter, at most four parameters
  bool leaf;           // the body calls nothing
  uint32_t fixed;      // parameters before the rest parameter
  // Direct: an application with at least this many kids (the operator and
  // an operand for each parameter) binds the frame directly; else none.
  uint32_t direct_from;
  Node* body;
};

// Advanced whenever trees are set aside and by every sweep, which may free
// trees and closures whose addresses new ones then take.
extern uint64_t tree_generation;

// The tree for a call of closure f that binds every parameter, null when
// the tree of its body was analysed for other parameters.
Tree* tree_find(Value f);

// True when tree t, found for a closure's body and parameters, suits a
// closure made in chain c: the chain begins with the nodes of the names t
// finds there by position. The symbols of a chain's nodes never change, so
// the answer holds for as long as the closure lives.
inline bool outer_matches(const Tree* t, const EnvNode* c) {
  for (uint32_t i = 0; i < t->outer_count; i++, c = c->next)
    if (!c || c->sym != t->outer[i]) return false;
  return true;
}
// The tree of form x (a pair) that finds every name by a search, kept while
// x lives: for a closure body whose call left parameters unbound, and a
// macro's expansion.
Tree* tree_of_form(Value x);

// The tree of the expansion x (a pair) of a macro use, owned by the
// innermost activation that takes whole forms, the only kind that runs a
// macro use: it is freed when that activation ends or expands its next
// macro use, when it no longer runs it.
Tree* expansion_tree(Value x);

// The stack of what the activations that take whole forms own: for each,
// innermost last, a mark (no store) and then the expansion it runs, if
// any, each entry with the activation's native frame.
struct ExpansionEntry {
  struct TreeStore* store;
  uintptr_t frame;
};
extern ExpansionEntry* expansion_stack;
extern size_t expansion_depth, expansion_room;
void expansion_stack_grow();
void expansion_pop();  // frees the top entry's expansion, then drops it

// An activation that takes whole forms, whose native frame is `frame`,
// begins: and ends, when every entry of its own frame or a deeper one
// (an activation given up by a jump) goes.
inline void expansions_enter(uintptr_t frame) {
  if (expansion_depth == expansion_room) [[unlikely]]
    expansion_stack_grow();
  expansion_stack[expansion_depth++] = {nullptr, frame};
}
inline void expansions_leave(uintptr_t frame) {
  while (expansion_depth && expansion_stack[expansion_depth - 1].frame <= frame) expansion_pop();
}
// A jump to a point taken in a native frame at `frame` has given up every
// activation below it.
void expansions_abandon_below(uintptr_t frame);

// The tree of a datum given to eval (a pair), owned by that evaluation:
// datum_tree_release frees it and every datum tree made after it that an
// abandoned evaluation left behind.
Tree* datum_tree(Value x);
void datum_tree_release(Tree* t);
// The tree a LAZY node stands for.
const Node* lazy_body(const Node* n);

// The key of a body: the list a (begin ...) body wraps, else the body.
inline Value tree_key(Value body) {
  if (is_pair(body) && car(body) == sym_begin_val && is_pair(cdr(body))) return cdr(body);
  return body;
}

// Frees the trees set aside and those abandoned evaluations left; called
// where no evaluation is running.
void trees_release();
