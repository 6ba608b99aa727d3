#pragma once
// Macros and quasiquotation (full build only; the unit is empty elsewhere,
// and these are called only under `if constexpr (BUILD_FULL)`).

#include "core/value.h"

// The macro list itself, macro_env_head, is a chain of binding nodes like
// the environments (core/env.h).

// The quasiquote template expanded in environment e.
Value quasiquote_expand(Value t, EnvNode* e);
// The define-macro form, given what follows the keyword; returns void.
Value eval_define_macro(Value a, EnvNode* e);
// The newest macro named sym, or VAL_FALSE.
Value macro_lookup(Value sym);
// A list of new pairs holding the elements of proper list a, ending in b.
Value list_append_ab(Value a, Value b);
