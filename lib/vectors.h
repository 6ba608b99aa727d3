#pragma once
// Vectors.

#include <cstdint>

#include "core/value.h"

// Builtins: each takes its evaluated arguments as one list.
Value bi_vector(Value args);          // vector
Value bi_vector_ref(Value args);      // vector-ref
Value bi_vector_set(Value args);      // vector-set!
Value bi_vector_length(Value args);   // vector-length
Value bi_vectorp(Value args);         // vector?
Value bi_make_vector(Value args);     // make-vector
Value bi_vector_to_list(Value args);  // vector->list
Value bi_list_to_vector(Value args);  // list->vector
Value bi_vector_fill(Value args);     // vector-fill!
Value bi_vector_map(Value args);      // vector-map

// Builtin: vector-for-each.
Value bi_vector_for_each(Value args);  // vector-for-each
