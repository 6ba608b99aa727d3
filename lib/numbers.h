#pragma once
// Fixnum arithmetic, comparison and numeric predicates.

#include <cstdint>

#include "core/value.h"

// Builtins: each takes its evaluated arguments as one list.
Value bi_add(Value args);        // +
Value bi_sub(Value args);        // -
Value bi_mul(Value args);        // *
Value bi_num_eq(Value args);     // =
Value bi_num_lt(Value args);     // <
Value bi_num_gt(Value args);     // >
Value bi_num_le(Value args);     // <=
Value bi_num_ge(Value args);     // >=
Value bi_zerop(Value args);      // zero?
Value bi_modulo(Value args);     // modulo
Value bi_numberp(Value args);    // number?
Value bi_remainder(Value args);  // remainder
Value bi_abs(Value args);        // abs
Value bi_min(Value args);        // min
Value bi_max(Value args);        // max
Value bi_quotient(Value args);   // quotient
Value bi_negativep(Value args);  // negative?
Value bi_positivep(Value args);  // positive?
Value bi_div(Value args);        // /
Value bi_oddp(Value args);       // odd?
Value bi_evenp(Value args);      // even?
Value bi_expt(Value args);       // expt
Value bi_gcd(Value args);        // gcd
Value bi_integerp(Value args);   // integer?
Value bi_isqrt(Value args);      // isqrt
