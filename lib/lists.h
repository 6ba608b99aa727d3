#pragma once
// Lists and the procedures that walk them.

#include <cstdint>

#include "core/value.h"

Value list_reverse(Value list);  // a reversed copy of a proper list

Value bi_cons(Value args);
Value bi_car(Value args);
Value bi_cdr(Value args);
Value bi_list(Value args);
Value bi_length(Value args);
Value bi_append(Value args);
Value bi_reverse(Value args);
Value bi_map(Value args);
Value bi_filter(Value args);
Value bi_fold_left(Value args);
Value bi_for_each(Value args);
Value bi_member(Value args);
Value bi_assoc(Value args);
Value bi_cadr(Value args);
Value bi_sort(Value args);
