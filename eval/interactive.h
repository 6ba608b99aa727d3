#pragma once
// The interactive mode (-i): the top-level loop with line editing and a
// history on a terminal, Ctrl-C, and recovery from errors, after which the
// session goes on with everything defined before the error.

// The prompt of the further lines of a datum that spans several lines.
inline constexpr char s_prompt_more[] = "   ...  ";

// Loads each of the `count` files with `load_file` (which ends the process,
// or here the loading, through the fatal path when it fails), then runs the
// interactive loop on standard input until its end. `is_tty` tells whether
// standard input is a terminal. Never returns.
[[noreturn]] void interactive_run(char** files, int count, void (*load_file)(const char*),
                                  bool is_tty);
