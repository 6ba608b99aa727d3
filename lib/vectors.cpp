// Vectors: a count word, then that many values, indexed from 0.
#include "lib/vectors.h"

#include "core/args.h"
#include "core/keyed_vectors.h"
#include "core/object.h"
#include "eval/apply.h"

// Element counts above this cannot be allocated (the payload size would
// not fit the allocator's range).
static constexpr uint64_t VEC_COUNT_MAX = (UINT64_MAX / 2 - 8) / 8;

// An index argument that must name an element of v.
static uint64_t arg_index(Value& args, Value v, const char* who) {
  int64_t k = arg_int(args, who);
  if (k < 0 || static_cast<uint64_t>(k) >= vec_count(v))
    die_error_value(who, "index out of range", make_int(k));
  return static_cast<uint64_t>(k);
}

// Counts a proper list, then copies its cars into a new vector. `list` keeps
// the elements alive across the allocation.
static Value vector_from_list(Value list, const char* who) {
  uint64_t n = 0;
  Value rest = list, x;
  while (list_step(rest, x, who, list)) n++;
  Value v = make_vector(n, VAL_NIL);
  Value* items = vec_items(v);
  for (rest = list; is_pair(rest); rest = cdr(rest)) *items++ = car(rest);
  return v;
}

Value bi_vector(Value args) { return vector_from_list(args, "vector"); }

Value bi_vector_ref(Value args) {
  Value v = arg_vector(args, "vector-ref");
  uint64_t k = arg_index(args, v, "vector-ref");
  return vec_items(v)[k];
}

Value bi_vector_set(Value args) {
  Value v = arg_vector(args, "vector-set!");
  uint64_t k = arg_index(args, v, "vector-set!");
  Value x = arg_pop(args, "vector-set!");
  ht_vector_written(v);
  vec_items(v)[k] = x;
  return VAL_VOID;
}

Value bi_vector_length(Value args) {
  Value v = arg_vector(args, "vector-length");
  return make_int(static_cast<int64_t>(vec_count(v)));
}

Value bi_vectorp(Value args) { return make_bool(is_vector(arg_pop(args, "vector?"))); }

Value bi_make_vector(Value args) {
  int64_t n = arg_int(args, "make-vector");
  if (n < 0) die_error_value("make-vector", "negative count", make_int(n));
  Value fill = arg_pop(args, "make-vector");
  if (static_cast<uint64_t>(n) > VEC_COUNT_MAX) die_oom();
  return make_vector(static_cast<uint64_t>(n), fill);
}

// Built from the last element to the first, so the list comes out in order.
// `v` stays alive while each pair is allocated.
Value bi_vector_to_list(Value args) {
  Value v = arg_vector(args, "vector->list");
  Value list = VAL_NIL;
  for (uint64_t i = vec_count(v); i > 0; i--) list = make_pair(vec_items(v)[i - 1], list);
  return list;
}

Value bi_list_to_vector(Value args) {
  return vector_from_list(arg_list(args, "list->vector"), "list->vector");
}

// ---------------------------------------------------------------------------
// Filling a vector and calling a procedure on each element.

Value bi_vector_fill(Value args) {
  Value v = arg_vector(args, "vector-fill!");
  Value x = arg_pop(args, "vector-fill!");
  ht_vector_written(v);
  Value* items = vec_items(v);
  for (uint64_t i = 0, n = vec_count(v); i < n; i++) items[i] = x;
  return VAL_VOID;
}

// The result is allocated first and filled as f returns, element by element
// from the first; `v` and `result` stay in this frame across every call.
Value bi_vector_map(Value args) {
  Value f = arg_pop(args, "vector-map");
  Value v = arg_vector(args, "vector-map");
  uint64_t n = vec_count(v);
  volatile Value result = make_vector(n, VAL_VOID);
  for (uint64_t i = 0; i < n; i++) {
    Value x = apply_proc_raw(f, make_pair(vec_items(v)[i], VAL_NIL));
    vec_items(result)[i] = x;
  }
  return result;
}

Value bi_vector_for_each(Value args) {
  Value f = arg_pop(args, "vector-for-each");
  volatile Value v = arg_vector(args, "vector-for-each");
  for (uint64_t i = 0; i < vec_count(v); i++)
    apply_proc_raw(f, make_pair(vec_items(v)[i], VAL_NIL));
  return VAL_VOID;
}
