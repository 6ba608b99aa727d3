#pragma once
// Where an error happened. While backtrace_on is set (-i, --backtrace, or
// VESKER_BACKTRACE=1 in the environment), the reader notes the source line
// of every list it reads from a file or standard input, and the evaluator
// notes the calls in progress; the fatal path then follows an error's
// message with the file and line of the top-level form being evaluated and
// the chain of calls, innermost first. While it is clear nothing is noted:
// the hooks below cost a test of the flag.
//
// Nothing of this lies in the heap. Lines are kept in a table keyed by the
// pair's address, and calls in a stack of records; both hold heap values
// only as plain words, which the collector does not see, so they keep
// nothing alive. Instead they forget what the heap gives back: what a
// collection frees and what heap-restore drops (gc/forget_list.h).

#include <cstddef>
#include <cstdint>

#include "core/value.h"

extern bool backtrace_on;

// What the command line asked for: the last of --backtrace and
// --no-backtrace among the interpreter's own arguments, or neither.
enum class BacktraceAsked { NEITHER, ON, OFF };

// Start-up, before any user text is read: sets backtrace_on when the mode is
// interactive, the environment holds VESKER_BACKTRACE=1 or the command line
// asked for it; --no-backtrace clears it again. While it is set, the reader
// tells the notes of the lines it reads through its hooks (io/reader.h).
void backtrace_from_command(BacktraceAsked asked, bool interactive);

// Calls. `activation` is an address that only the evaluation in progress
// owns (the evaluator passes its frame's argument cells): a call noted by an
// activation replaces the one it noted before (a tail call), and leaving the
// activation forgets it.
void backtrace_call(const void* activation, Value proc, Value form);
void backtrace_leave(const void* activation);
// A closure called from a builtin (apply_proc_raw): notes the call, evaluates
// the body in `env`, forgets the call, and returns the value.
Value backtrace_apply(Value closure, EnvNode* env);
// The calls and forms noted now; forgets those noted since the count was
// taken (the state is put back after an error).
size_t backtrace_depth();
void backtrace_return_to(size_t depth);

// The evaluator's activation: forgets its call when it returns.
class BacktraceScope {
 public:
  explicit BacktraceScope(const void* activation) : activation_(activation) {}
  ~BacktraceScope() {
    if (backtrace_on) [[unlikely]]
      backtrace_leave(activation_);
  }
  BacktraceScope(const BacktraceScope&) = delete;
  BacktraceScope& operator=(const BacktraceScope&) = delete;

 private:
  const void* activation_;
};

// A top-level form being evaluated, for the guard's lifetime; it is the
// datum the reader has just read.
class BacktraceForm {
 public:
  explicit BacktraceForm(Value datum);
  ~BacktraceForm();
  BacktraceForm(const BacktraceForm&) = delete;
  BacktraceForm& operator=(const BacktraceForm&) = delete;

 private:
  size_t depth_;
};
