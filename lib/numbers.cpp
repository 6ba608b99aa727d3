// Fixnum arithmetic, comparison and numeric predicates. Every computation is
// carried in unsigned 64-bit arithmetic, so sums, differences and products
// wrap without undefined behaviour; make_int then drops the top three bits.
#include "lib/numbers.h"

#include "core/args.h"
#include "core/fatal.h"

static constexpr char err_isqrt_negative[] = "Error: isqrt: negative argument\n";
static_assert(sizeof(err_isqrt_negative) - 1 == 32);

static Value make_uint(uint64_t n) { return make_int(static_cast<int64_t>(n)); }

// The next integer of an argument list that must be proper (`whole`); false
// at its end.
static bool next_int(Value& args, const char* who, int64_t& n, Value whole) {
  Value v;
  if (!list_step(args, v, who, whole)) return false;
  if (!is_int(v)) die_error_value(who, "not an integer", v);
  n = int_of(v);
  return true;
}

// The two integers a builtin of two arguments reads; surplus ones are ignored.
struct IntPair {
  int64_t a, b;
};

static IntPair two_ints(Value args, const char* who) {
  int64_t a = arg_int(args, who);
  int64_t b = arg_int(args, who);
  return {a, b};
}

// The divisor of a division builtin: the second argument, never zero.
static IntPair dividend_divisor(Value args, const char* who) {
  IntPair d = two_ints(args, who);
  if (d.b == 0) die_error(who, "division by zero");
  return d;
}

Value bi_add(Value args) {
  Value whole = args;
  uint64_t acc = 0;
  int64_t n;
  while (next_int(args, "+", n, whole)) acc += static_cast<uint64_t>(n);
  return make_uint(acc);
}

Value bi_sub(Value args) {
  Value whole = args;
  uint64_t acc = static_cast<uint64_t>(arg_int(args, "-"));
  if (args == VAL_NIL) return make_uint(0 - acc);
  int64_t n;
  while (next_int(args, "-", n, whole)) acc -= static_cast<uint64_t>(n);
  return make_uint(acc);
}

Value bi_mul(Value args) {
  Value whole = args;
  uint64_t acc = 1;
  int64_t n;
  while (next_int(args, "*", n, whole)) acc *= static_cast<uint64_t>(n);
  return make_uint(acc);
}

Value bi_num_eq(Value args) {
  IntPair p = two_ints(args, "=");
  return make_bool(p.a == p.b);
}

Value bi_num_lt(Value args) {
  IntPair p = two_ints(args, "<");
  return make_bool(p.a < p.b);
}

Value bi_num_gt(Value args) {
  IntPair p = two_ints(args, ">");
  return make_bool(p.a > p.b);
}

Value bi_num_le(Value args) {
  IntPair p = two_ints(args, "<=");
  return make_bool(p.a <= p.b);
}

Value bi_num_ge(Value args) {
  IntPair p = two_ints(args, ">=");
  return make_bool(p.a >= p.b);
}

Value bi_zerop(Value args) { return make_bool(arg_int(args, "zero?") == 0); }
Value bi_negativep(Value args) { return make_bool(arg_int(args, "negative?") < 0); }
Value bi_positivep(Value args) { return make_bool(arg_int(args, "positive?") > 0); }
Value bi_oddp(Value args) { return make_bool(arg_int(args, "odd?") & 1); }
Value bi_evenp(Value args) { return make_bool(!(arg_int(args, "even?") & 1)); }
Value bi_numberp(Value args) { return make_bool(is_int(arg_pop(args, "number?"))); }
Value bi_integerp(Value args) { return make_bool(is_int(arg_pop(args, "integer?"))); }

// Fixnums span -2^60 to 2^60-1, so no 64-bit quotient or remainder of two of
// them overflows: -2^60 / -1 is 2^60, which make_int wraps to -2^60.
static Value quotient_of(Value args, const char* who) {
  IntPair d = dividend_divisor(args, who);
  return make_int(d.a / d.b);
}

Value bi_quotient(Value args) { return quotient_of(args, "quotient"); }
Value bi_div(Value args) { return quotient_of(args, "/"); }

Value bi_remainder(Value args) {
  IntPair d = dividend_divisor(args, "remainder");
  return make_int(d.a % d.b);
}

// The remainder moved into the divisor's sign.
Value bi_modulo(Value args) {
  IntPair d = dividend_divisor(args, "modulo");
  int64_t r = d.a % d.b;
  if (r != 0 && (r < 0) != (d.b < 0)) r += d.b;
  return make_int(r);
}

Value bi_abs(Value args) {
  int64_t n = arg_int(args, "abs");
  return make_int(n < 0 ? -n : n);
}

Value bi_min(Value args) {
  Value whole = args;
  int64_t best = arg_int(args, "min");
  int64_t n;
  while (next_int(args, "min", n, whole))
    if (n < best) best = n;
  return make_int(best);
}

Value bi_max(Value args) {
  Value whole = args;
  int64_t best = arg_int(args, "max");
  int64_t n;
  while (next_int(args, "max", n, whole))
    if (n > best) best = n;
  return make_int(best);
}

// Repeated squaring keeps the low 64 bits of every product, so the result is
// the same wrapped value as multiplying the base in e times.
Value bi_expt(Value args) {
  IntPair p = two_ints(args, "expt");
  if (p.b < 0) return make_int(0);
  uint64_t base = static_cast<uint64_t>(p.a);
  uint64_t e = static_cast<uint64_t>(p.b);
  uint64_t acc = 1;
  while (e) {
    if (e & 1) acc *= base;
    base *= base;
    e >>= 1;
  }
  return make_uint(acc);
}

static uint64_t magnitude(int64_t n) {
  return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
}

// Euclid on the unsigned magnitudes; a magnitude of 2^60 wraps to -2^60.
Value bi_gcd(Value args) {
  IntPair p = two_ints(args, "gcd");
  uint64_t x = magnitude(p.a);
  uint64_t y = magnitude(p.b);
  while (y) {
    uint64_t r = x % y;
    x = y;
    y = r;
  }
  return make_uint(x);
}

// Digit-by-digit square root in base 4: the largest res with res*res <= n.
Value bi_isqrt(Value args) {
  int64_t v = arg_int(args, "isqrt");
  if (v < 0) die_text(err_isqrt_negative);
  uint64_t n = static_cast<uint64_t>(v);
  if (n < 2) return make_uint(n);
  uint64_t bit = uint64_t{1} << 62;
  while (bit > n) bit >>= 2;
  uint64_t res = 0;
  while (bit) {
    if (n >= res + bit) {
      n -= res + bit;
      res = (res >> 1) + bit;
    } else {
      res >>= 1;
    }
    bit >>= 2;
  }
  return make_uint(res);
}
