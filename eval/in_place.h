#pragma once
// The builtins the evaluator computes in place: an application of one of
// them, to operands it has just evaluated, gives its result here without an
// argument list or a call, when the values suit it (a pair for car, two
// fixnums for +, ...). When they do not, the builtin itself is called, so
// every error is the builtin's own. Which builtins, and for how many
// operands, is the in-place column of eval/builtins.def; the computation of
// each is an in_place_NAME function below. Adding one costs its column
// entry and its function.

#include <cstdint>

#include "core/object.h"
#include "core/value.h"
#include "eval/hot.h"
#include "eval/registry.h"
#include "core/keyed_vectors.h"

namespace in_place_detail {
// Both words fixnums: their tag is all zero bits.
static_assert(TAG_INT == 0);
inline bool both_int(Value a, Value b) { return ((a | b) & TAG_MASK) == 0; }
}  // namespace in_place_detail

// Each gives true with the result in out, or false when the values do not
// suit it. With fewer operands than three, the missing values are 0.
#define IN_PLACE(what) \
  EVAL_HOT inline bool in_place_##what([[maybe_unused]] Value a, [[maybe_unused]] Value b, \
                                      [[maybe_unused]] Value c, [[maybe_unused]] Value& out)
#define GIVE(v) \
  do {          \
    out = (v);  \
    return true; \
  } while (0)

IN_PLACE(car) {
  if (is_pair(a)) GIVE(car(a));
  return false;
}
IN_PLACE(cdr) {
  if (is_pair(a)) GIVE(cdr(a));
  return false;
}
IN_PLACE(cadr) {
  if (is_pair(a) && is_pair(cdr(a))) GIVE(car(cdr(a)));
  return false;
}
IN_PLACE(nullp) { GIVE(make_bool(a == VAL_NIL)); }
IN_PLACE(pairp) { GIVE(make_bool(is_pair(a))); }
IN_PLACE(not) { GIVE(make_bool(!is_truthy(a))); }
IN_PLACE(integerp) { GIVE(make_bool(is_int(a))); }
IN_PLACE(symbolp) { GIVE(make_bool(is_sym(a))); }
IN_PLACE(stringp) { GIVE(make_bool(is_string(a))); }
IN_PLACE(procedurep) { GIVE(make_bool(is_procedure(a))); }
IN_PLACE(booleanp) { GIVE(make_bool(a == VAL_TRUE || a == VAL_FALSE)); }
IN_PLACE(vectorp) { GIVE(make_bool(is_vector(a))); }
IN_PLACE(zerop) {
  if (is_int(a)) GIVE(make_bool(a == 0));
  return false;
}
IN_PLACE(vector_length) {
  if (is_vector(a)) GIVE(make_int(static_cast<int64_t>(vec_count(a))));
  return false;
}
IN_PLACE(string_length) {
  if (is_string(a)) GIVE(make_int(static_cast<int64_t>(str_len(a))));
  return false;
}
IN_PLACE(negativep) {
  if (is_int(a)) GIVE(make_bool(static_cast<int64_t>(a) < 0));
  return false;
}
IN_PLACE(positivep) {
  if (is_int(a)) GIVE(make_bool(static_cast<int64_t>(a) > 0));
  return false;
}
IN_PLACE(oddp) {
  if (is_int(a)) GIVE(make_bool(int_of(a) & 1));
  return false;
}
IN_PLACE(evenp) {
  if (is_int(a)) GIVE(make_bool(!(int_of(a) & 1)));
  return false;
}
IN_PLACE(eqvp) { GIVE(make_bool(a == b)); }
IN_PLACE(cons) { GIVE(make_pair(a, b)); }
IN_PLACE(vector_ref) {
  if (is_vector(a) && is_int(b) && static_cast<uint64_t>(int_of(b)) < vec_count(a))
    GIVE(vec_items(a)[int_of(b)]);
  return false;
}
IN_PLACE(vector_set) {
  if (is_vector(a) && is_int(b) && static_cast<uint64_t>(int_of(b)) < vec_count(a)) {
    ht_vector_written(a);
    vec_items(a)[int_of(b)] = c;
    GIVE(VAL_VOID);
  }
  return false;
}
// A fixnum's word is its integer times 8, so sums, differences and
// comparisons of the words are those of the integers, wrapping alike. With
// two operands, c is 0.
IN_PLACE(add) {
  if (in_place_detail::both_int(a | b, c)) GIVE(a + b + c);
  return false;
}
IN_PLACE(sub) {
  if (in_place_detail::both_int(a | b, c)) GIVE(a - b - c);
  return false;
}
IN_PLACE(mul) {
  if (in_place_detail::both_int(a, b)) GIVE(static_cast<uint64_t>(int_of(a)) * b);
  return false;
}
#define IN_PLACE_COMPARE(what, op)                                                  \
  IN_PLACE(what) {                                                                  \
    if (in_place_detail::both_int(a, b))                                            \
      GIVE(make_bool(static_cast<int64_t>(a) op static_cast<int64_t>(b)));          \
    return false;                                                                   \
  }
IN_PLACE_COMPARE(num_eq, ==)
IN_PLACE_COMPARE(num_lt, <)
IN_PLACE_COMPARE(num_gt, >)
IN_PLACE_COMPARE(num_le, <=)
IN_PLACE_COMPARE(num_ge, >=)
#undef IN_PLACE_COMPARE
// No quotient or remainder of two fixnums overflows 64 bits.
IN_PLACE(quotient) {
  if (!in_place_detail::both_int(a, b) || b == 0) return false;
  GIVE(make_int(int_of(a) / int_of(b)));
}
IN_PLACE(remainder) {
  if (!in_place_detail::both_int(a, b) || b == 0) return false;
  GIVE(make_int(int_of(a) % int_of(b)));
}
IN_PLACE(modulo) {
  if (!in_place_detail::both_int(a, b) || b == 0) return false;
  int64_t y = int_of(b), r = int_of(a) % y;
  if (r != 0 && (r < 0) != (y < 0)) r += y;
  GIVE(make_int(r));
}
// `list` keeps its argument list, so it is never computed here: the
// evaluator builds the new list itself (list_of in eval/eval.cpp).
IN_PLACE(list) { return false; }
#undef GIVE
#undef IN_PLACE

// For each builtin, whether an application to one, two or three operands is
// computed in place.
inline constexpr auto prim_arity = [] {
  struct {
    bool one[BI_COUNT], two[BI_COUNT], three[BI_COUNT];
  } t{};
#define NOT_IN_PLACE
#define PLACE_1(what) t.one[K] = true;
#define PLACE_2(what) t.two[K] = true;
#define PLACE_3(what) t.three[K] = true;
#define PLACE_23(what) t.two[K] = t.three[K] = true;
#define PLACE_123(what) t.one[K] = t.two[K] = t.three[K] = true;
#define BUILTIN(id, name, fn, args, reach, place) \
  {                                               \
    [[maybe_unused]] constexpr uint64_t K = id;   \
    place                                         \
  }
#include "eval/builtins.def"
#undef BUILTIN
#undef PLACE_1
#undef PLACE_2
#undef PLACE_3
#undef PLACE_23
#undef PLACE_123
#undef NOT_IN_PLACE
  return t;
}();

// The builtin numbered p computed in place on the values a, b, c: the
// result, or false in `done` when the values do not suit it and the builtin
// itself must be called.
EVAL_HOT inline Value prim_compute(uint64_t p, Value a, Value b, Value c, bool& done) {
  Value out = 0;
  switch (p) {
#define NOT_IN_PLACE
#define PLACE_CALL(what)                        \
  done = in_place_##what(a, b, c, out);         \
  return out;
#define PLACE_1(what) PLACE_CALL(what)
#define PLACE_2(what) PLACE_CALL(what)
#define PLACE_3(what) PLACE_CALL(what)
#define PLACE_23(what) PLACE_CALL(what)
#define PLACE_123(what) PLACE_CALL(what)
#define BUILTIN(id, name, fn, args, reach, place) \
  case id: {                                      \
    place                                         \
  } break;
#include "eval/builtins.def"
#undef BUILTIN
#undef PLACE_1
#undef PLACE_2
#undef PLACE_3
#undef PLACE_23
#undef PLACE_123
#undef PLACE_CALL
#undef NOT_IN_PLACE
    default:
      break;
  }
  done = false;
  return 0;
}
