#pragma once
// The one fatal path: every error message goes out here, in one write to
// descriptor 2, and the process ends with status 1 -- unless the interactive
// mode has armed a recovery point, to which the path then jumps instead.
// Ctrl-C in the interactive mode stops an evaluation through the same path.
// A program that handles its errors (top/errors.h) takes them from here
// before any message is written; only running out of memory and Ctrl-C are
// never handed to it.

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

// Longest printed value a message shows (before its control bytes are
// escaped, which can make it up to four times as long).
inline constexpr size_t FATAL_VALUE_MAX = 60;

// What the layers above the core add to the fatal path, each null until
// installed: the renderer of a value's cut printed form (as print_cut), what
// runs before the message (output a print had gathered goes out first), and
// what runs after it (the lines that say where the error happened).
extern size_t (*fatal_value_renderer)(Value v, char* out, size_t cap);
extern void (*fatal_before_message)();
extern void (*fatal_after_message)();
// What runs before the message of an interrupt (Ctrl-C), after
// fatal_before_message: the interactive mode starts it on a row of its own.
extern void (*fatal_before_interrupt)();

// Null, or the taker of the errors a program handles: given the message
// without its "Error: " and its newline, before anything is written. It
// returns only when no handler of the program is there to take the error.
extern void (*fatal_catch)(const char* text, size_t len);
// Null, or what runs after the message and before the jump to
// fatal_recovery: the cleanups of what the jump leaves (dynamic-wind).
extern void (*fatal_unwind)();

// Null, or where the fatal path resumes after writing its message (jumped to
// with the value 1). Only the interactive mode arms it.
extern sigjmp_buf* fatal_recovery;
// Set by Ctrl-C (SIGINT) in the interactive mode; never set otherwise.
extern volatile sig_atomic_t interrupt_pending;

// Copies `len` bytes into `out` (at most `cap` bytes, never a piece of an
// escape), each byte below 0x20 and the byte 0x7F as "\x" and two hex digits,
// so that no text shown in a message can move the cursor or change the
// terminal; returns the count stored. Every message and backtrace line shows
// its names and values through it.
size_t fatal_escape(const char* text, size_t len, char* out, size_t cap);
// The cut printed form of v (see fatal_value_renderer), escaped as above,
// into `out` of at least 4 * FATAL_VALUE_MAX bytes; returns the count, 0 when
// no renderer is installed.
size_t fatal_show_value(Value v, char* out);

// Writes a complete message (newline included) and exits with status 1.
[[noreturn]] void die_text(const char* msg);
// Writes the fixed message as die_text does; a backtrace that follows it
// first shows the value the message is about on a line of its own,
// "  LABEL: VALUE" (cut and escaped as every value in a message).
[[noreturn]] void die_text_about(const char* msg, const char* label, Value v);
// The label and value of the message being written (null label when it has
// none), for the lines that follow the message.
extern const char* fatal_about_label;
extern Value fatal_about_value;
// Writes "Error: WHO: WHAT\n" and exits with status 1: the form of every
// missing-argument error and of the others that have no value to show.
[[noreturn]] void die_error(const char* who, const char* what);
// Writes "Error: WHO: WHAT: VALUE\n", VALUE being the printed form of the
// offending value cut to FATAL_VALUE_MAX bytes, and exits with status 1: the
// form of every wrong-type, out-of-range and malformed-form error.
[[noreturn]] void die_error_value(const char* who, const char* what, Value v);
// Writes the unbound-variable message with the symbol's name and exits.
[[noreturn]] void die_unbound(Value sym);
// Writes "Error: TEXT", then for each element of the list `values` a space
// and its cut printed form, then the newline, and exits with status 1; no
// handler of the program takes it. The message of an error a program raised
// and did not handle: TEXT is cut to leave room for the values.
[[noreturn]] void die_raised(const char* text, size_t len, Value values);
// Writes a complete message and exits with status 1, as die_text does, but
// no handler of the program takes it: running out of memory.
[[noreturn]] void die_unhandled(const char* msg);
// Stops the running evaluation with "Error: interrupted" through the fatal
// path. The evaluator calls it when it finds interrupt_pending set.
[[noreturn]] void interrupt_raise();
