#pragma once
// Macros and quasiquotation (full build only; the unit is empty elsewhere,
// and these are called only under `if constexpr (BUILD_FULL)`).

#include "core/value.h"

// The macro list itself, macro_env_head, is a chain of binding nodes like
// the environments (core/env.h).

// The quasiquote template expanded in environment e; part(parts, x, e)
// gives the value of each unquoted expression x, in the order they are met.
using QuasiPart = Value (*)(void* parts, Value x, EnvNode* e);
Value quasiquote_expand(Value t, EnvNode* e, QuasiPart part, void* parts);
// The define-macro form, the whole (define-macro ...) list; returns void.
Value eval_define_macro(Value form, EnvNode* e);
// The newest macro named sym, or VAL_FALSE.
Value macro_lookup(Value sym);
