#pragma once
// Compiled closure bodies. The first call of a closure analyses its body
// once into a tree of nodes outside the heap, each node one operation: a
// constant, a parameter or let name found at a known depth of the chain, a
// global, a special form with its parts taken apart, an application, or a
// builtin on operands computed in place. What the analysis does not take
// apart (a macro use, quasiquote, define-macro, a form that is malformed or
// improper anywhere) stays a GENERIC node, which the general evaluator runs
// on the form itself, so every message comes at the point it always did.
//
// The evaluator runs a tree only for a call that bound every parameter, with
// no arena open; anything else runs the form. A node whose parts can call
// no closure is `shallow`; one with a part that can is `deep`, and the
// evaluator may suspend it on the frame stack while that part runs.
//
// Nothing in the heap points into a tree. A tree is kept while its body is
// alive: the collector's sweep frees the trees of bodies it frees, and
// heap-restore sets aside the trees of the memory it gives back. A running evaluation holds its body where the collector sees it.

#include <cstdint>

#include "core/env.h"
#include "core/symbol.h"
#include "core/value.h"

enum class Op : uint8_t {
  CONST,        // value
  LOCAL,        // sym at `depth` nodes down the chain, else a lookup
  GLOBAL,       // sym, found below the `skip` nodes of the body's own names
  GENERIC,      // form, run by the general evaluator
  IF,           // kids: test, then, else
  BEGIN,        // kids: the forms; the last in tail position
  AND,          // kids: the forms
  OR,           // kids: the forms
  WHEN,         // kids: test, then the body (a BEGIN)
  UNLESS,       // kids: test, then the body (a BEGIN)
  COND,         // kids: test, body, test, body ...; an else test is null
  CASE,         // kids: key, body, body ...; data: the clauses' data lists
  LET,          // kids: the inits, then the body; syms: the names
  LET_STAR,     // as LET, each init seeing the names before it
  LAMBDA,       // value: params; the body is the form's after them
  DEFINE,       // sym; kids: the value (none: void)
  DEFINE_PROC,  // sym, value: params; the body is the form's after the name
  SET,          // sym at `depth`, or as GLOBAL finds it; kids: the value
  APP,          // kids: operator, operands; `prim`: the builtin its head was bound to
};

inline constexpr uint32_t NO_DEPTH = UINT32_MAX;
inline constexpr uint16_t NO_PRIM = UINT16_MAX;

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
  bool shallow = false;
  // A part evaluated before the tail (an operand, a test, an init, a form of
  // a sequence) is not shallow: such a part may be suspended for on the
  // frame stack rather than nested.
  bool deep = false;
  // APP: the last closure body called here and its tree, valid while
  // tree_generation is unchanged.
  uint64_t macro_epoch = 0;  // APP: the macros known when it was analysed
  // GLOBAL, SET: the node a search from `from` found (from null: the node
  // env_index_hit gave, which any search finds) while env_bind_epoch was
  // cache_epoch.
  mutable EnvNode* cached = nullptr;
  mutable EnvNode* from = nullptr;
  mutable uint64_t cache_epoch = 0;
  mutable uint64_t any_chain_epoch = 0;  // cache_epoch, when from is null
  mutable Value seen_closure = 0, seen_body = 0, seen_params = 0;
  mutable struct Tree* seen_tree = nullptr;
  mutable bool seen_leaf = false;  // seen_tree is a leaf's
  mutable uint64_t seen_generation = 0, seen_epoch = 0;
};

struct Tree {
  Value key;  // the body form (the list of a (begin ...) body)
  // The parameters it was analysed for: their symbols in order, the rest
  // parameter last. Symbols live as long as the process, the list may not.
  const Value* names;
  uint32_t name_count;
  uint64_t macro_epoch;
  bool sequence;       // the key is the list of a (begin ...) body
  bool keeps_nothing;  // the frame may stay off the heap
  bool rest;           // the parameters end in a rest parameter
  bool direct;         // keeps nothing, no rest parameter, at most four parameters
  bool leaf;           // the body is shallow
  uint32_t fixed;      // parameters before the rest parameter
  // Direct: an application with at least this many kids (the operator and
  // an operand for each parameter) binds the frame directly; else none.
  uint32_t direct_from;
  Node* body;
};

// Advanced whenever trees are set aside and by every sweep, which may free
// trees and closures whose addresses new ones then take.
extern uint64_t tree_generation;

// The tree for a call of closure f, null when its body is run as a form.
Tree* tree_find(Value f);

// The key of a body: the list a (begin ...) body wraps, else the body.
inline Value tree_key(Value body) {
  if (is_pair(body) && car(body) == sym_begin_val && is_pair(cdr(body))) return cdr(body);
  return body;
}

// Frees the trees set aside; called where no evaluation is running.
void compiled_release();
