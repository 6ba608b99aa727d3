#pragma once
// Identity, structural equality and the type predicates.

#include <cstdint>

#include "core/value.h"

Value deep_equal(Value a, Value b);  // VAL_TRUE or VAL_FALSE

// True when v is equal? only to itself: anything but a pair, a string or a
// vector (hash tables and sets, which share the vector tag, are never equal
// to another), so a search for it may compare words.
constexpr bool equal_is_identity(Value v) {
  return tag_of(v) != TAG_PAIR && tag_of(v) != TAG_STRING && tag_of(v) != TAG_VECTOR;
}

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
