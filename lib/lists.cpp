// Lists and the procedures that walk them. (not yet written: every handler gives void)
#include "lib/lists.h"

Value list_reverse(Value list) { return list; }

Value bi_cons(Value) { return VAL_VOID; }
Value bi_car(Value) { return VAL_VOID; }
Value bi_cdr(Value) { return VAL_VOID; }
Value bi_list(Value) { return VAL_VOID; }
Value bi_length(Value) { return VAL_VOID; }
Value bi_append(Value) { return VAL_VOID; }
Value bi_reverse(Value) { return VAL_VOID; }
Value bi_map(Value) { return VAL_VOID; }
Value bi_filter(Value) { return VAL_VOID; }
Value bi_fold_left(Value) { return VAL_VOID; }
Value bi_for_each(Value) { return VAL_VOID; }
Value bi_member(Value) { return VAL_VOID; }
Value bi_assoc(Value) { return VAL_VOID; }
Value bi_cadr(Value) { return VAL_VOID; }
Value bi_sort(Value) { return VAL_VOID; }
