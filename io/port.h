#pragma once
// Ports, files and loading.

#include <cstdint>

#include "core/value.h"

inline constexpr int FNAME_BUF_SIZE = 256;  // a name of up to 255 bytes and its NUL

// Copies a string's bytes and a terminating NUL into `buf`. False when the
// string does not fit (more than 255 bytes) or holds a NUL byte, since the
// system would then see a different name than the one asked for.
bool copy_fname_to_stack(Value s, char (&buf)[FNAME_BUF_SIZE]);

// Loads in progress. An evaluation abandoned in the middle of loads (the
// interactive loop recovering from an error, a resume) gives their files
// back: load_abandon_to(depth) releases the loads begun since load_nesting()
// returned `depth`, leaving the reader's input to the caller.
void load_abandon_to(uint64_t depth);
uint64_t load_nesting();

// Loads the file that the first argument names, as `load` does, offering each
// datum read to `keep` first: a datum for which it returns false is passed
// over. With a null `keep` every datum is evaluated (that is `load`). A
// datum that the end of the file leaves open ends the process (see
// source_load), or, with `open_end_gives_false`, stops the load, which gives #f.
Value load_file(Value args, bool (*keep)(Value datum), bool open_end_gives_false = false);

// Reads what descriptor `fd` holds up to its end into memory of its own
// (malloc): a regular file, a pipe, a FIFO, a device. False, with nothing
// allocated, for a directory, on a read error, or when Ctrl-C stops the wait
// in the interactive mode (interrupt_pending then stays set).
bool source_read_fd(int fd, char*& bytes, uint64_t& length);
// The same for the file `name` (a C string), opened and closed here; Ctrl-C
// in the interactive mode stops the open or the reading with
// "Error: interrupted".
bool source_read(const char* name, char*& bytes, uint64_t& length);
// Reads and evaluates every datum of a text that source_read gave, as load
// does (`keep` as for load_file), and frees it. `name` names the file in the
// message for a datum that the end of the text leaves open
// ("Error: load: NAME:LINE: unclosed list"); null for the text of -e
// ("Error: -e: line LINE: ..."), whose first line is not skipped.
Value source_load(char* bytes, uint64_t length, const char* name, bool (*keep)(Value datum),
                  bool open_end_gives_false = false);

// Builtins: each takes its evaluated arguments as one list.
Value bi_load(Value args);                 // load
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
