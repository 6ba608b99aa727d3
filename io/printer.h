#pragma once
// The printer: the external form of any value, to the current output
// descriptor. A printed value is gathered and written in as few write(2)
// calls as its bytes need, before the print that made it returns; the same
// renderer also forms the cut printed form that error messages show.

#include <cstddef>

#include "core/value.h"

// Where the printer writes: a descriptor, or OUTPUT_TO_STRING_PORT for the
// output string port output_string_port (io/string_port.h); 1 between
// builtins.
extern int output_fd;
extern Value output_string_port;
inline constexpr int OUTPUT_TO_STRING_PORT = -2;
// The last byte out_write wrote to descriptor 1 ('\n' before any): the
// prompt starts a row of its own after output that did not end a line.
extern char out_stdout_last_byte;

// Bytes gathered before a write: a printed value longer than this goes out
// in several writes of this size.
inline constexpr size_t PRINT_GATHER_BYTES = 65536;

// Writes bytes to output_fd: at once, or into the gathered output when a
// print is in progress. Only a broken standard output is noticed
// (io/process.h); other outcomes of write(2) are not examined.
void out_write(const char* bytes, size_t len);
// Gathers the output of the prints made during its lifetime; the outermost
// one writes it when it ends.
class PrintGather {
 public:
  PrintGather();
  ~PrintGather();
  PrintGather(const PrintGather&) = delete;
  PrintGather& operator=(const PrintGather&) = delete;
};

// Writes the printed form of v (strings in double quotes).
void scheme_print(Value v);
// Writes v as display does: a string's bytes, anything else printed.
void scheme_display(Value v);
// Writes the printed form of v and a newline, as the top level prints a result.
void scheme_print_line(Value v);
// Points the printer, for the guard's lifetime, at the port that an optional
// port argument (the first of `port_args`) selects: a descriptor's port or
// an output string port; standard output for anything else. A string port
// that is closed or is for input ends the process, in `who`'s name.
class OutputSwitch {
 public:
  OutputSwitch(Value port_args, const char* who);
  ~OutputSwitch();
  OutputSwitch(const OutputSwitch&) = delete;
  OutputSwitch& operator=(const OutputSwitch&) = delete;

 private:
  int saved_fd_;
  Value saved_port_;
};
// Decimal digits of n's magnitude, formed backwards ending at `end`; returns
// the first digit. Shared with number->string and gensym.
char* format_magnitude(uint64_t magnitude, char* end);
// Stores into `out` at most `cap` bytes of v's printed form, cut short at a
// line feed or when it is longer (then ending in "..."); returns the count.
// Never fails and never writes to a descriptor, whatever v holds.
size_t print_cut(Value v, char* out, size_t cap);

// Builtins: each takes its evaluated arguments as one list.
Value bi_display(Value args);  // display
Value bi_write(Value args);    // write
Value bi_newline(Value args);  // newline
