#pragma once
// Reading ports: the buffers kept per descriptor, lines and data from a
// descriptor or an input string port, and the end-of-file object.

#include <cstdint>

#include "core/value.h"

// Bytes that read-line, get-line or read has read from descriptor fd and
// not yet handed out. Whatever else reads a port takes these first, so that
// no byte is lost or read twice: port_buffer_drain moves up to `max` of
// them, oldest first, to `out` and returns how many it moved.
// port_buffer_drop forgets them, for a descriptor that is being closed or
// opened anew. Descriptor 0's bytes are the ones the reader holds for
// standard input (io/reader.h, stdin_waiting), which are not dropped.
uint64_t port_buffered(int fd);
uint64_t port_buffer_drain(int fd, char* out, uint64_t max);
void port_buffer_drop(int fd);

// Builtins: each takes its evaluated arguments as one list.
Value bi_read_line(Value args);    // read-line
Value bi_get_line(Value args);     // get-line
Value bi_read(Value args);         // read
Value bi_eof_object(Value args);   // eof-object
Value bi_eof_objectp(Value args);  // eof-object?
