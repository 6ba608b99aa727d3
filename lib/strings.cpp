// Strings, characters, symbol conversions and gensym. (not yet written: every handler gives void)
#include "lib/strings.h"

Value bi_string_length(Value) { return VAL_VOID; }
Value bi_string_ref(Value) { return VAL_VOID; }
Value bi_string_append(Value) { return VAL_VOID; }
Value bi_string_eqp(Value) { return VAL_VOID; }
Value bi_number_to_string(Value) { return VAL_VOID; }
Value bi_string_to_number(Value) { return VAL_VOID; }
Value bi_char_to_integer(Value) { return VAL_VOID; }
Value bi_integer_to_char(Value) { return VAL_VOID; }
Value bi_char_alphabeticp(Value) { return VAL_VOID; }
Value bi_char_numericp(Value) { return VAL_VOID; }
Value bi_substring(Value) { return VAL_VOID; }
Value bi_symbol_to_string(Value) { return VAL_VOID; }
Value bi_string_to_symbol(Value) { return VAL_VOID; }
Value bi_gensym(Value) { return VAL_VOID; }
