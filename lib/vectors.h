#pragma once
// Vectors.

#include <cstdint>

#include "core/value.h"

Value bi_vector(Value args);
Value bi_vector_ref(Value args);
Value bi_vector_set(Value args);
Value bi_vector_length(Value args);
Value bi_vectorp(Value args);
Value bi_make_vector(Value args);
Value bi_vector_to_list(Value args);
Value bi_list_to_vector(Value args);
