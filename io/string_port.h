#pragma once
// String ports: ports that read the bytes of a string, or gather what is
// written to them into a string. Their bytes live outside the heap, in a
// table of slots, from open-input-string or open-output-string until
// close-port; a port value names its slot and the slot's generation, so a
// value whose port has been closed (or that came from another run, through
// a portal) finds no port.

#include <cstdint>

#include "core/value.h"

struct StringPort {
  char* bytes;      // the text read, or the bytes written (malloc)
  uint64_t length;  // bytes in `bytes`
  uint64_t room;    // bytes `bytes` can hold
  uint64_t pos;     // input: the next byte to read
  uint32_t generation;
  uint8_t state;  // STRING_PORT_FREE, STRING_PORT_INPUT or STRING_PORT_OUTPUT
};

inline constexpr uint8_t STRING_PORT_FREE = 0;
inline constexpr uint8_t STRING_PORT_INPUT = 1;
inline constexpr uint8_t STRING_PORT_OUTPUT = 2;

// A new input port on a copy of `len` bytes, or a new, empty output port.
Value string_port_open_input(const char* bytes, uint64_t len);
Value string_port_open_output();
// The open port a value names, or null (not a string port, or closed).
StringPort* string_port_of(Value v);
// Gives back a string port's bytes; the value then names no port. Nothing
// for a value that names none.
void string_port_close(Value v);

// The printer writes to an output string port through output_fd: the value
// string_port_fd gives (negative, never a descriptor), which
// string_port_write takes back.
int string_port_fd(Value v);
void string_port_write(int fd, const char* bytes, uint64_t len);

// A string port argument for `who`, open and of the direction asked; any
// other ends the process ("Error: get-line: port is closed: #<port>",
// "... not an input port: ...", "... not an output port: ...").
StringPort* string_port_input(Value v, const char* who);
StringPort* string_port_output(Value v, const char* who);
