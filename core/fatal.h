#pragma once
// The one fatal path: every error message goes out here, in one write to
// descriptor 2, and the process ends with status 1 -- unless the interactive
// mode has armed a recovery point, to which the path then jumps instead.
// Ctrl-C in the interactive mode stops an evaluation through the same path.

#include <setjmp.h>
#include <signal.h>

#include <cstddef>

#include "core/value.h"

// Fixed messages.
inline constexpr char err_unbound[] = "Error: unbound variable: ";
inline constexpr char err_not_proc[] = "Error: not a procedure\n";
inline constexpr char err_oom[] = "Error: out of memory\n";
inline constexpr char err_interrupted[] = "Error: interrupted\n";
static_assert(sizeof(err_unbound) - 1 == 25 && sizeof(err_not_proc) - 1 == 23 &&
              sizeof(err_oom) - 1 == 21 && sizeof(err_interrupted) - 1 == 19);

// Null, or where the fatal path resumes after writing its message (jumped to
// with the value 1). Only the interactive mode arms it.
extern sigjmp_buf* fatal_recovery;
// Set by Ctrl-C (SIGINT) in the interactive mode; never set otherwise.
extern volatile sig_atomic_t interrupt_pending;

// Writes a complete message (newline included) and exits with status 1.
[[noreturn]] void die_text(const char* msg);
// Writes "Error: WHO: WHAT\n" and exits with status 1: the form of every
// wrong-type, missing-argument and malformed-form error.
[[noreturn]] void die_error(const char* who, const char* what);
// Writes the unbound-variable message with the symbol's name and exits.
[[noreturn]] void die_unbound(Value sym);
// Stops the running evaluation with "Error: interrupted" through the fatal
// path. The evaluator calls it when it finds interrupt_pending set.
[[noreturn]] void interrupt_raise();
