// Identity, structural equality and the type predicates.
#include "lib/equality.h"

#include "core/args.h"
#include "core/stack.h"

// Whether two parts (cars, vector elements) are not equal?. Only parts of
// one tag that are pairs, strings or vectors, and not one object, take a
// nested comparison; the others are told apart by their words here, after
// the stack check the nested call would have made.
[[gnu::always_inline]] static inline bool parts_differ(Value x, Value y) {
  if (x != y && tag_of(x) == tag_of(y) && !equal_is_identity(x))
    return deep_equal(x, y) == VAL_FALSE;
  stack_check("equal?");
  return x != y;
}

// Lists are compared along their cdrs in this loop, so a long list costs no
// native stack; only cars and vector elements nest, and only those that are
// pairs, strings or vectors take a nested call. Two distinct hash tables or
// hash sets are never equal: their first word is a sentinel, not a count.
Value deep_equal(Value a, Value b) {
  stack_check("equal?");
  for (;;) {
    if (a == b) return VAL_TRUE;
    if (tag_of(a) != tag_of(b)) return VAL_FALSE;
    switch (tag_of(a)) {
      case TAG_STRING: {
        uint64_t n = str_len(a);
        if (n != str_len(b)) return VAL_FALSE;
        return make_bool(n == 0 || memcmp(str_bytes(a), str_bytes(b), n) == 0);
      }
      case TAG_VECTOR: {
        if (vec_word0(a) != vec_word0(b) || vec_word0(a) < 0) return VAL_FALSE;
        uint64_t n = vec_count(a);
        for (uint64_t i = 0; i < n; i++)
          if (parts_differ(vec_items(a)[i], vec_items(b)[i])) return VAL_FALSE;
        return VAL_TRUE;
      }
      case TAG_PAIR:
        if (parts_differ(car(a), car(b))) return VAL_FALSE;
        a = cdr(a);
        b = cdr(b);
        break;
      default:
        return VAL_FALSE;
    }
  }
}

Value bi_nullp(Value args) { return make_bool(arg_pop(args, "null?") == VAL_NIL); }
Value bi_pairp(Value args) { return make_bool(is_pair(arg_pop(args, "pair?"))); }
Value bi_not(Value args) { return make_bool(!is_truthy(arg_pop(args, "not"))); }

Value bi_eqvp(Value args) {
  Value a = arg_pop(args, "eqv?");
  return make_bool(a == arg_pop(args, "eqv?"));
}

Value bi_equalp(Value args) {
  Value a = arg_pop(args, "equal?");
  return deep_equal(a, arg_pop(args, "equal?"));
}

Value bi_booleanp(Value args) {
  Value v = arg_pop(args, "boolean?");
  return make_bool(v == VAL_TRUE || v == VAL_FALSE);
}

Value bi_symbolp(Value args) { return make_bool(is_sym(arg_pop(args, "symbol?"))); }
Value bi_stringp(Value args) { return make_bool(is_string(arg_pop(args, "string?"))); }
Value bi_procedurep(Value args) { return make_bool(is_procedure(arg_pop(args, "procedure?"))); }
Value bi_charp(Value args) { return make_bool(is_char(arg_pop(args, "char?"))); }

// A chain of cdrs that comes back on itself (hash-table-set! can make one
// out of an entry pair) is not a list; a second pointer at half speed finds it.
Value bi_listp(Value args) {
  Value v = arg_pop(args, "list?");
  Value slow = v;
  for (bool advance = false; is_pair(v); advance = !advance) {
    v = cdr(v);
    if (advance) slow = cdr(slow);
    if (v == slow) return VAL_FALSE;
  }
  return make_bool(v == VAL_NIL);
}
