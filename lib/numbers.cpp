// Fixnum arithmetic, comparison and numeric predicates. (not yet written: every handler gives void)
#include "lib/numbers.h"

Value bi_add(Value) { return VAL_VOID; }
Value bi_sub(Value) { return VAL_VOID; }
Value bi_mul(Value) { return VAL_VOID; }
Value bi_num_eq(Value) { return VAL_VOID; }
Value bi_num_lt(Value) { return VAL_VOID; }
Value bi_num_gt(Value) { return VAL_VOID; }
Value bi_num_le(Value) { return VAL_VOID; }
Value bi_num_ge(Value) { return VAL_VOID; }
Value bi_zerop(Value) { return VAL_VOID; }
Value bi_modulo(Value) { return VAL_VOID; }
Value bi_numberp(Value) { return VAL_VOID; }
Value bi_remainder(Value) { return VAL_VOID; }
Value bi_abs(Value) { return VAL_VOID; }
Value bi_min(Value) { return VAL_VOID; }
Value bi_max(Value) { return VAL_VOID; }
Value bi_quotient(Value) { return VAL_VOID; }
Value bi_negativep(Value) { return VAL_VOID; }
Value bi_positivep(Value) { return VAL_VOID; }
Value bi_div(Value) { return VAL_VOID; }
Value bi_oddp(Value) { return VAL_VOID; }
Value bi_evenp(Value) { return VAL_VOID; }
Value bi_expt(Value) { return VAL_VOID; }
Value bi_gcd(Value) { return VAL_VOID; }
Value bi_integerp(Value) { return VAL_VOID; }
Value bi_isqrt(Value) { return VAL_VOID; }
