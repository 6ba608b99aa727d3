#pragma once
// The evaluator: self-evaluating data, variables, the special forms and
// applications, with every tail position continuing the same activation.

#include <cstdint>

#include "core/symbol.h"
#include "core/value.h"

// The special-form symbols and the markers (sym_quote_val ..., mval_marker,
// which heads the list that `values` returns) are core's (core/symbol.h).

// Interns the names of core/special_forms.def in its order and fills the slots.
void init_special_forms();
// Evaluates the datum x in environment e: analyses it, then runs it.
Value eval(Value x, EnvNode* e);
// The body of closure f, whose parameters bind_params has bound to args in
// e: by position when every parameter was bound.
Value eval_closure_body(Value f, EnvNode* e, Value args);
// The body of closure f, whose parameters are bound in e, as a whole form
// that finds every name by a search.
Value eval_body_as_form(Value f, EnvNode* e);
// One expression for a body: its only element, or (begin . body).
Value wrap_begin(Value body);

// Where the frame stack stands, for code that abandons the evaluations
// above a point: frame_stack_return_to gives their words back.
struct FrameStackMark {
  Value* sp;
  uintptr_t owner;
  uint64_t node_words, node_check_at;
};
FrameStackMark frame_stack_mark();
void frame_stack_return_to(const FrameStackMark& mark);
