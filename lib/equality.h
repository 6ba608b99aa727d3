#pragma once
// Identity, structural equality and the type predicates.

#include <cstdint>

#include "core/value.h"

Value deep_equal(Value a, Value b);  // VAL_TRUE or VAL_FALSE

// Builtins: each takes its evaluated arguments as one list.
Value bi_nullp(Value args);       // null?
Value bi_pairp(Value args);       // pair?
Value bi_not(Value args);         // not
Value bi_eqvp(Value args);        // eqv?
Value bi_equalp(Value args);      // equal?
Value bi_booleanp(Value args);    // boolean?
Value bi_symbolp(Value args);     // symbol?
Value bi_stringp(Value args);     // string?
Value bi_procedurep(Value args);  // procedure?
Value bi_charp(Value args);       // char?
Value bi_listp(Value args);       // list?
