#pragma once
// The interactive mode (-i): the top-level loop with line editing and a
// history on a terminal, Ctrl-C, and recovery from errors, after which the
// session goes on with everything defined before the error.

#include <signal.h>

// The prompt written before each datum is read at a terminal.
inline constexpr char prompt_str[] = "vesker> ";
inline constexpr size_t prompt_len = sizeof(prompt_str) - 1;
static_assert(prompt_len == 8);
// The prompt of the further lines of a datum that spans several lines.
inline constexpr char s_prompt_more[] = "   ...  ";

// Set by Ctrl-C (SIGINT) in the interactive mode; never set otherwise.
extern volatile sig_atomic_t interrupt_pending;

// Stops the running evaluation with "Error: interrupted" through the fatal
// path. The evaluator calls it when it finds interrupt_pending set.
[[noreturn]] void interrupt_raise();
// Loads each of the `count` files with `load_file` (which ends the process,
// or here the loading, through the fatal path when it fails), then runs the
// interactive loop on standard input until its end. `is_tty` tells whether
// standard input is a terminal. Never returns.
[[noreturn]] void interactive_run(char** files, int count, void (*load_file)(const char*),
                                  bool is_tty);
