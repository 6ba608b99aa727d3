#pragma once
// String ports: ports that read the bytes of a string, or gather what is
// written to them into a string. A string port is an object on the heap
// (core/value.h), collected as any other once nothing refers to it; closing
// one lets go of its text.

#include <cstdint>

#include "core/value.h"

// A new, empty output port.
Value string_port_open_output();
// Closes a string port: it lets go of its text and reads or takes no more.
void string_port_close(Value port);

// The bytes of an input port not read yet, and the count of them.
inline const char* string_port_unread(Value port) {
  return str_bytes(string_port_word(port, SP_WORD_TEXT)) + string_port_word(port, SP_WORD_POS);
}
inline uint64_t string_port_unread_count(Value port) {
  return string_port_word(port, SP_WORD_LENGTH) - string_port_word(port, SP_WORD_POS);
}
// Marks `n` more bytes of an input port read.
inline void string_port_consume(Value port, uint64_t n) {
  string_port_word(port, SP_WORD_POS) += n;
}
// The bytes an output port has gathered, and the count of them.
inline const char* string_port_gathered(Value port) {
  return str_bytes(string_port_word(port, SP_WORD_TEXT));
}
inline uint64_t string_port_gathered_count(Value port) {
  return string_port_word(port, SP_WORD_LENGTH);
}
inline bool string_port_is(Value port, uint64_t state) {
  return is_string_port(port) && string_port_word(port, SP_WORD_STATE) == state;
}

// Appends bytes to an output port; its text is replaced by one twice as
// large whenever it is full (the port must be reachable meanwhile, as a
// root or from the caller's frame).
void string_port_write(Value port, const char* bytes, uint64_t len);

// `v` as a string port for `who`, open and of the direction asked; any other
// ends the process ("Error: get-line: port is closed: #<port>", "... not an
// input port: ...", "... not an output port: ...").
void string_port_check(Value v, uint64_t state, const char* who);

// Builtins: each takes its evaluated arguments as one list.
Value bi_open_input_string(Value args);   // open-input-string
Value bi_open_output_string(Value args);  // open-output-string
Value bi_get_output_string(Value args);   // get-output-string
