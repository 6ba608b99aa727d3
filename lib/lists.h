#pragma once
// Lists and the procedures that walk them.

#include <cstdint>

#include "core/value.h"

// Builtins: each takes its evaluated arguments as one list.
Value bi_cons(Value args);       // cons
Value bi_car(Value args);        // car
Value bi_cdr(Value args);        // cdr
Value bi_list(Value args);       // list
Value bi_length(Value args);     // length
Value bi_append(Value args);     // append
Value bi_reverse(Value args);    // reverse
Value bi_map(Value args);        // map
Value bi_filter(Value args);     // filter
Value bi_fold_left(Value args);  // fold-left
Value bi_for_each(Value args);   // for-each
Value bi_member(Value args);     // member
Value bi_assoc(Value args);      // assoc
Value bi_memq(Value args);       // memq
Value bi_assq(Value args);       // assq
Value bi_cadr(Value args);       // cadr
Value bi_sort(Value args);       // sort
Value bi_list_ref(Value args);   // list-ref

// Builtins: list-tail, memv, assv, iota and fold-right.
Value bi_list_tail(Value args);   // list-tail
Value bi_memv(Value args);        // memv
Value bi_assv(Value args);        // assv
Value bi_iota(Value args);        // iota
Value bi_fold_right(Value args);  // fold-right
