#pragma once
// Fixnum arithmetic, comparison and numeric predicates.

#include <cstdint>

#include "core/value.h"

Value bi_add(Value args);
Value bi_sub(Value args);
Value bi_mul(Value args);
Value bi_num_eq(Value args);
Value bi_num_lt(Value args);
Value bi_num_gt(Value args);
Value bi_num_le(Value args);
Value bi_num_ge(Value args);
Value bi_zerop(Value args);
Value bi_modulo(Value args);
Value bi_numberp(Value args);
Value bi_remainder(Value args);
Value bi_abs(Value args);
Value bi_min(Value args);
Value bi_max(Value args);
Value bi_quotient(Value args);
Value bi_negativep(Value args);
Value bi_positivep(Value args);
Value bi_div(Value args);
Value bi_oddp(Value args);
Value bi_evenp(Value args);
Value bi_expt(Value args);
Value bi_gcd(Value args);
Value bi_integerp(Value args);
Value bi_isqrt(Value args);
