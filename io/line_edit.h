#pragma once
// The line editor of the interactive mode: one line read from a terminal in
// raw mode, with cursor and word keys, deletion keys, completion of names
// (io/completion.h), a history of earlier entries kept in a file
// (io/line_history.h) and a search through it; pasted text goes into the
// line as text (bracketed paste). Only termios, poll(2),
// read(2) and write(2) on descriptors 0 and 1, and a pipe that passes on
// the terminal's changes of size (SIGWINCH).

#include <string>

// What line_edit_read ended with.
enum LineEnd { LINE_DONE, LINE_EOF, LINE_INTERRUPTED };

// True when standard input and output are both terminals the editor can
// drive (the terminal type is not "dumb").
bool line_edit_usable();
// Takes the history from the file at `path` (see io/line_history.h) and
// appends every later entry to it. A null path keeps the history in memory.
void line_edit_history_open(const char* path);
// The prompt shown before the further lines of an entry that holds several
// (one recalled from the history); the same width as the main prompt reads best.
void line_edit_set_continuation_prompt(const char* prompt);
// Shows `prompt` and reads one line with editing into `line` (without its
// final newline; an entry recalled from the history may hold several lines).
// When `continues` is set the line goes on with the datum of the lines read
// before it, and joins their history entry. The prompt starts on a row of
// its own when the last byte written to standard output was not a newline.
// LINE_DONE for Enter; LINE_EOF for Ctrl-D on an empty line; LINE_INTERRUPTED
// for Ctrl-C or a signal that cut the read short. The terminal is back in
// its own mode when this returns.
LineEnd line_edit_read(const char* prompt, std::string& line, bool continues = false);
