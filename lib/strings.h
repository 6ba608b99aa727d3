#pragma once
// Strings, characters, symbol conversions and gensym.

#include <cstdint>

#include "core/value.h"

// Builtins: each takes its evaluated arguments as one list.
Value bi_string_length(Value args);     // string-length
Value bi_string_ref(Value args);        // string-ref
Value bi_string_append(Value args);     // string-append
Value bi_string_eqp(Value args);        // string=?
Value bi_number_to_string(Value args);  // number->string
Value bi_string_to_number(Value args);  // string->number
Value bi_char_to_integer(Value args);   // char->integer
Value bi_integer_to_char(Value args);   // integer->char
Value bi_char_alphabeticp(Value args);  // char-alphabetic?
Value bi_char_numericp(Value args);     // char-numeric?
Value bi_substring(Value args);         // substring
Value bi_symbol_to_string(Value args);  // symbol->string
Value bi_string_to_symbol(Value args);  // string->symbol
Value bi_gensym(Value args);            // gensym
Value bi_string_ltp(Value args);        // string<?
Value bi_string_gtp(Value args);        // string>?
Value bi_string_upcase(Value args);     // string-upcase
Value bi_string_downcase(Value args);   // string-downcase
Value bi_string_split(Value args);      // string-split
Value bi_string_join(Value args);       // string-join
Value bi_string_contains(Value args);   // string-contains
