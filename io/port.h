#pragma once
// Ports and files.

#include <cstdint>

#include "core/value.h"

inline constexpr int FNAME_BUF_SIZE = 256;  // a name of up to 255 bytes and its NUL

// Copies a string's bytes and a terminating NUL into `buf`. False when the
// string does not fit (more than 255 bytes) or holds a NUL byte, since the
// system would then see a different name than the one asked for.
bool copy_fname_to_stack(Value s, char (&buf)[FNAME_BUF_SIZE]);

// Reads what descriptor `fd` holds up to its end into memory of its own
// (malloc): a regular file, a pipe, a FIFO, a device. False, with nothing
// allocated, for a directory, on a read error, or when Ctrl-C stops the wait
// in the interactive mode (interrupt_pending then stays set).
bool source_read_fd(int fd, char*& bytes, uint64_t& length);
// The same for the file `name` (a C string), opened and closed here; Ctrl-C
// in the interactive mode stops the open or the reading with
// "Error: interrupted".
bool source_read(const char* name, char*& bytes, uint64_t& length);

// Builtins: each takes its evaluated arguments as one list.
Value bi_open_output_file(Value args);     // open-output-file
Value bi_close_port(Value args);           // close-port, tcp-close
Value bi_portp(Value args);                // port?
Value bi_write_file(Value args);           // write-file
Value bi_file_to_string(Value args);       // file->string
Value bi_read_from_string(Value args);     // read-from-string
Value bi_flush_port(Value args);           // flush-port
Value bi_delete_file(Value args);          // delete-file
Value bi_file_existsp(Value args);         // file-exists?
Value bi_open_input_file(Value args);      // open-input-file
Value bi_current_input_port(Value args);   // current-input-port
Value bi_current_output_port(Value args);  // current-output-port
Value bi_current_error_port(Value args);   // current-error-port
