#pragma once
// The line editor of the interactive mode: one line read from a terminal in
// raw mode, with cursor keys, deletion keys and a history of earlier lines
// kept in a file. Only termios, read(2) and write(2) on descriptors 0 and 1.

#include <cstdint>
#include <string>

inline constexpr int LINE_HISTORY_MAX = 1000;  // lines kept, in memory and in the file
inline constexpr int64_t LINE_HISTORY_READ_MAX = int64_t{1} << 20;  // tail of the file read

// What line_edit_read ended with.
enum LineEnd { LINE_DONE, LINE_EOF, LINE_INTERRUPTED };

// True when standard input and output are both terminals the editor can
// drive (the terminal type is not "dumb").
bool line_edit_usable();
// Takes the history from the file at `path` (its last LINE_HISTORY_MAX
// lines; a file that is not a regular readable file is passed over) and
// appends every later line to it. A null path keeps the history in memory.
void line_edit_history_open(const char* path);
// Shows `prompt` and reads one line with editing into `line` (without its
// newline). LINE_DONE for Enter; LINE_EOF for Ctrl-D on an empty line;
// LINE_INTERRUPTED for Ctrl-C or a signal that cut the read short. The
// terminal is back in its own mode when this returns.
LineEnd line_edit_read(const char* prompt, std::string& line);
