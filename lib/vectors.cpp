// Vectors. (not yet written: every handler gives void)
#include "lib/vectors.h"

Value bi_vector(Value) { return VAL_VOID; }
Value bi_vector_ref(Value) { return VAL_VOID; }
Value bi_vector_set(Value) { return VAL_VOID; }
Value bi_vector_length(Value) { return VAL_VOID; }
Value bi_vectorp(Value) { return VAL_VOID; }
Value bi_make_vector(Value) { return VAL_VOID; }
Value bi_vector_to_list(Value) { return VAL_VOID; }
Value bi_list_to_vector(Value) { return VAL_VOID; }
