#pragma once
// The evaluator: self-evaluating data, variables, the special forms and
// applications, with every tail position continuing the same activation.

#include "core/value.h"

// Special-form symbols, interned once at start-up.
extern Value sym_quote_val, sym_if_val, sym_define_val, sym_setbang_val, sym_lambda_val,
    sym_begin_val, sym_let_val, sym_let_star_val, sym_cond_val, sym_and_val, sym_or_val,
    sym_else_val, sym_when_val, sym_unless_val, sym_case_val;
extern Value mval_marker;  // heads the list that `values` returns
// The quasiquotation and macro symbols (full build only; 0 elsewhere).
extern Value sym_quasiquote_val, sym_unquote_val, sym_unquote_spl_val, sym_define_mac_val;

// Interns the special-form names in their fixed order and fills the slots.
void init_special_forms();
// Evaluates x in environment e.
Value eval(Value x, EnvNode* e);
// One expression for a body: its only element, or (begin . body).
Value wrap_begin(Value body);
