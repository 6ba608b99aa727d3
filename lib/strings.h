#pragma once
// Strings, characters, symbol conversions and gensym.

#include <cstdint>

#include "core/value.h"

Value bi_string_length(Value args);
Value bi_string_ref(Value args);
Value bi_string_append(Value args);
Value bi_string_eqp(Value args);
Value bi_number_to_string(Value args);
Value bi_string_to_number(Value args);
Value bi_char_to_integer(Value args);
Value bi_integer_to_char(Value args);
Value bi_char_alphabeticp(Value args);
Value bi_char_numericp(Value args);
Value bi_substring(Value args);
Value bi_symbol_to_string(Value args);
Value bi_string_to_symbol(Value args);
Value bi_gensym(Value args);
