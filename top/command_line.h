#pragma once
// The command line, read once at start-up in one pass: the options, the
// steps to run (files to load and -e texts to evaluate, in order), and the
// arguments a program sees through (command-line).
//
// The arguments up to the first file, or up to "--", are the interpreter's
// own; when the first file begins with "#!" (a script), every argument after
// it is the script's, and otherwise the files end at "--" and what follows
// are the program's arguments.

#include <cstdint>

#include "core/value.h"

// One thing the command line asks to run.
struct CommandStep {
  const char* text;  // a file name, or the text given to -e
  bool is_expr;      // the text of -e
};

// Reads the command line. --help and --version, the first one among the
// interpreter's own arguments, are answered here and end the process; -e
// (or -c) without its text ends it with "Error: -e: ...", and an option it
// does not know with "Error: unknown option: OPT", before anything runs.
// With no file, -e or "--", standard input and output both terminals and no
// --plain, the mode is the interactive one, as with -i. Also sets the heap
// limit from the interpreter's own arguments. Call before the heap is mapped.
void command_line_read(int argc, char** argv);
// The interactive mode: -i or --interactive, or a terminal on both ends.
bool command_line_interactive();
// The steps, in order; `count` is set to their number.
const CommandStep* command_line_steps(int& count);
// Runs one step: loads the file or evaluates the -e text. A file that cannot
// be read ends the process with "Error: load: cannot open NAME".
void command_line_run(const CommandStep& step);

// Builtins: each takes its evaluated arguments as one list.
Value bi_command_line(Value args);  // command-line
Value bi_getenv(Value args);        // getenv
