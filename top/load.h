#pragma once
// Loading: a file's text read and each of its forms evaluated at top level,
// and the loads in progress.

#include <cstdint>

#include "core/value.h"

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

// Reads and evaluates every datum of a text that source_read (io/port.h) gave, as load
// does (`keep` as for load_file), and frees it. `name` names the file in the
// message for a datum that the end of the text leaves open
// ("Error: load: NAME:LINE: unclosed list"); null for the text of -e
// ("Error: -e: line LINE: ..."), whose first line is not skipped.
Value source_load(char* bytes, uint64_t length, const char* name, bool (*keep)(Value datum),
                  bool open_end_gives_false = false);

// Builtins: each takes its evaluated arguments as one list.
Value bi_load(Value args);  // load
