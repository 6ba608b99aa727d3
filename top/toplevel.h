#pragma once
// The top level: the one loop that reads, evaluates and prints, the
// evaluation of one top-level form (with its heap-restore rule), and the one
// place that puts the interpreter's state back when running code is given up
// part-way.

#include <cstddef>
#include <cstdint>

#include "core/value.h"
#include "eval/eval.h"
#include "io/reader.h"

struct CatchPoint;   // top/errors.h
struct CommandStep;  // top/command_line.h

// The prompt written before each datum is read at a terminal.
inline constexpr char prompt_str[] = "vesker> ";
inline constexpr size_t prompt_len = sizeof(prompt_str) - 1;
static_assert(prompt_len == 8);

// What sets one mode of the loop apart: how the text of a datum arrives and
// what an error does.
struct TopLevelMode {
  bool prompt;            // write prompt_str before each datum is read
  void (*before_read)();  // null, or called before each datum is read
  // Null: an error ends the process. Otherwise an error (or toplevel_recover)
  // comes back to the loop, which puts the state back as it stood when the
  // loop began (files skipped, standard input where it stands) and calls this.
  void (*after_error)();
  bool stay;  // read standard input after the files, when files were given too
};

// The state that code given up part-way may leave changed, as it stood
// where a point to come back to was taken: the loop's point and the points
// of the program's error handlers and dynamic-winds (top/errors.h).
struct UnwindState {
  int output;               // output_fd
  uint64_t loads;           // loads in progress
  ReaderPlace input;        // the reader's input
  FrameStackMark frames;    // the frame stack
  size_t backtrace;         // the calls and forms noted
  uint64_t arenas;          // with-arena calls in progress
  const uint8_t* toplevel;  // stack_toplevel_frame
  CatchPoint* catches;      // the innermost handler or dynamic-wind
};
// Records the state as it stands.
void unwind_record(UnwindState& s);
// Puts the state back as `s` recorded it, once the jump to its point has
// given up every evaluation below the point: the loads begun since are given
// back, the reader's input, the output descriptor, the frame stack, the
// calls noted and the points of handlers are as they were, the arenas opened
// since are closed (their contents escaped), and a portal file being written
// is abandoned (its temporary file removed).
void unwind_restore(const UnwindState& s);

// Runs each of the `count` command-line steps with `run_step`, then, unless
// steps were given and the mode does not stay, runs the loop on standard
// input until its end: read a datum, evaluate it (toplevel_eval), print its
// value unless it is void, and a newline. An error in a step skips the steps
// after it. Never returns.
[[noreturn]] void toplevel_run(const CommandStep* steps, int count,
                               void (*run_step)(const CommandStep&), const TopLevelMode& mode);

// Gives up what is being read or evaluated and returns to the loop, as an
// error does but without a message. Only in a mode with an `after_error`.
[[noreturn]] void toplevel_recover();

// Evaluates a datum that a reader loop (the top-level loop, load) has read,
// in the global environment. The outermost such evaluation in progress notes
// its frame as stack_toplevel_frame (core/stack.h): the stack above it holds
// only the reader loops. A datum whose head is bound to the heap-restore builtin,
// as the evaluator's own lookup finds it, with a proper list of operands,
// restores as a whole form when it is the outermost evaluation: nothing of
// it runs after the call (gc/snapshot.h).
Value toplevel_eval(Value datum);
