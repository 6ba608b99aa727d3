#pragma once
// Reading ports: lines and data from a descriptor or an input string port,
// and the end-of-file object.

#include "core/value.h"

// Builtins: each takes its evaluated arguments as one list.
Value bi_read_line(Value args);    // read-line
Value bi_get_line(Value args);     // get-line
Value bi_read(Value args);         // read
Value bi_eof_object(Value args);   // eof-object
Value bi_eof_objectp(Value args);  // eof-object?
