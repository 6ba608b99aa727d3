#pragma once
// Identity, structural equality and the type predicates.

#include <cstdint>

#include "core/value.h"

Value deep_equal(Value a, Value b);  // VAL_TRUE or VAL_FALSE

Value bi_nullp(Value args);
Value bi_pairp(Value args);
Value bi_not(Value args);
Value bi_eqvp(Value args);
Value bi_equalp(Value args);
Value bi_booleanp(Value args);
Value bi_symbolp(Value args);
Value bi_stringp(Value args);
Value bi_procedurep(Value args);
Value bi_charp(Value args);
Value bi_listp(Value args);
