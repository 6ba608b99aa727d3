// Identity, structural equality and the type predicates. (not yet written: every handler gives void)
#include "lib/equality.h"

Value deep_equal(Value a, Value b) { return make_bool(a == b); }

Value bi_nullp(Value) { return VAL_VOID; }
Value bi_pairp(Value) { return VAL_VOID; }
Value bi_not(Value) { return VAL_VOID; }
Value bi_eqvp(Value) { return VAL_VOID; }
Value bi_equalp(Value) { return VAL_VOID; }
Value bi_booleanp(Value) { return VAL_VOID; }
Value bi_symbolp(Value) { return VAL_VOID; }
Value bi_stringp(Value) { return VAL_VOID; }
Value bi_procedurep(Value) { return VAL_VOID; }
Value bi_charp(Value) { return VAL_VOID; }
Value bi_listp(Value) { return VAL_VOID; }
