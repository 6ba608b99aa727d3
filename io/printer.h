#pragma once
// The printer: the external form of any value, one write(2) per token,
// to the current output descriptor.

#include <cstddef>

#include "core/value.h"

extern int output_fd;  // where the printer writes; 1 between builtins
// The last byte out_write wrote to descriptor 1 ('\n' before any): the
// prompt starts a row of its own after output that did not end a line.
extern char out_stdout_last_byte;

// Writes bytes to output_fd in one write. Only a broken standard output is
// noticed (io/process.h); other outcomes are not examined.
void out_write(const char* bytes, size_t len);
// Writes the printed form of v (strings in double quotes).
void scheme_print(Value v);
// Writes the decimal form of n in one write ("-" first, in a write of its own).
void print_int64(int64_t n);
// The descriptor an optional port argument selects: its fd, otherwise 1.
int resolve_output_fd(Value args);
// Decimal digits of n's magnitude, formed backwards ending at `end`; returns
// the first digit. Shared with number->string and gensym.
char* format_magnitude(uint64_t magnitude, char* end);

// Builtins: each takes its evaluated arguments as one list.
Value bi_display(Value args);  // display
Value bi_write(Value args);    // write
Value bi_newline(Value args);  // newline
