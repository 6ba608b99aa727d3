#pragma once
// The interactive mode (-i): the top-level loop with line editing and a
// history on a terminal, Ctrl-C, and recovery from errors, after which the
// session goes on with everything defined before the error.

// The prompt of the further lines of a datum that spans several lines.
inline constexpr char s_prompt_more[] = "   ...  ";

struct CommandStep;  // top/command_line.h

// Runs each of the `count` command-line steps with `run_step` (which ends
// the process, or here the steps, through the fatal path when one fails),
// then runs the interactive loop on standard input until its end. `is_tty`
// tells whether standard input is a terminal. Never returns.
[[noreturn]] void interactive_run(const CommandStep* steps, int count,
                                  void (*run_step)(const CommandStep&), bool is_tty);
