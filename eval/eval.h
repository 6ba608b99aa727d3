#pragma once
// The evaluator: self-evaluating data, variables, the special forms and
// applications, with every tail position continuing the same activation.

#include "core/value.h"

// The special-form symbols and the markers (eval/special_forms.def),
// interned once at start-up; mval_marker heads the list that `values`
// returns. A slot of the full build only holds 0 in the other programs.
#define SPECIAL(slot, name, role, builds) extern Value slot;
#include "eval/special_forms.def"
#undef SPECIAL

// Interns the names of eval/special_forms.def in its order and fills the slots.
void init_special_forms();
// Evaluates x in environment e.
Value eval(Value x, EnvNode* e);
// One expression for a body: its only element, or (begin . body).
Value wrap_begin(Value body);
