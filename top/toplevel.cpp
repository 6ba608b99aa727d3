// The top level: the loop, the evaluation of one top-level form, and the
// points that running code is given up to.
//
// There is one such point here (and those of a program's handlers and
// dynamic-winds, top/errors.cpp, which record and restore the same state):
// the loop keeps it in a mode that takes errors back, and the fatal path
// jumps to it. The outermost top-level evaluation in progress notes its
// frame (stack_toplevel_frame), the top of what running code owns of the
// stack; the forms of a file loaded from inside it are part of it. Each
// point records the state that held when it was taken, and one function
// puts that state back before the jump lands (toplevel_restore): the output
// descriptor, the loads in progress and the reader's input, the frame stack,
// the calls noted, open arenas, a portal file being written, the handlers'
// points, the lookup memo.
#include "top/toplevel.h"

#include <setjmp.h>
#include <unistd.h>

#include "build/config.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/object.h"
#include "core/stack.h"
#include "eval/backtrace.h"
#include "eval/analysis.h"
#include "eval/eval.h"
#include "eval/registry.h"
#include "gc/arena.h"
#include "gc/snapshot.h"
#include "io/port.h"
#include "io/printer.h"
#include "io/reader.h"
#include "top/command_line.h"
#include "top/errors.h"
#include "top/load.h"
#include "top/portal.h"

namespace {
// A point to come back to and the state that held there.
struct TopLevelPoint {
  sigjmp_buf jump;
  const uint8_t* frame;  // native stack address of the frame that took it
  UnwindState state;
};
}  // namespace

static TopLevelPoint loop_point;  // the loop's, in a mode that takes errors back

void unwind_record(UnwindState& s) {
  s.output = output_fd;
  s.loads = load_nesting();
  s.input = reader_place();
  s.frames = frame_stack_mark();
  s.backtrace = backtrace_depth();
  s.arenas = 0;
  if constexpr (BUILD_GC) s.arenas = arena_depth();
  s.toplevel = stack_toplevel_frame;
  s.catches = catch_innermost();
}

// Standard input is left where it stands (what was read from it is gone); a
// fixed text goes back to where it stood.
void unwind_restore(const UnwindState& s) {
  // A handler's point lies in the frame of the builtin that took it, above
  // the frames of the activations the jump gave up; the loop's is outside
  // the stack, and the next top-level form frees what they owned.
  expansions_abandon_below(reinterpret_cast<uintptr_t>(&s));
  stack_toplevel_frame = s.toplevel;
  catch_return_to(s.catches);
  portal_abandon_save();
  output_fd = s.output;
  load_abandon_to(s.loads);
  reader_return_to(s.input);
  frame_stack_return_to(s.frames);
  if constexpr (BUILD_GC) arena_abandon_to(s.arenas);
  backtrace_return_to(s.backtrace);
}

static void record_state(TopLevelPoint& p, const uint8_t* frame) {
  p.frame = frame;
  unwind_record(p.state);
}

// Puts back what the code given up may have left changed, the frame stack
// among it (unwind_restore returns it to the mark the point recorded). Every
// evaluation below the point is given up with it.
static void toplevel_restore(const TopLevelPoint& p) {
  interrupt_pending = 0;
  unwind_restore(p.state);
  env_cache_clear();
}

// True for a datum (HEAD ARG ...) whose head the evaluator would find bound
// to the heap-restore builtin, with a proper list of operands.
static bool is_restore_call(Value datum) {
  if (!is_pair(datum) || !is_sym(car(datum))) return false;
  Value operands = cdr(datum);
  while (is_pair(operands)) operands = cdr(operands);
  if (operands != VAL_NIL) return false;
  EnvNode* binding = env_global_binding(car(datum));
  return binding && binding->val == make_builtin(BI_HEAPREST);
}

// The outermost evaluation of a datum. A call of heap-restore that is the
// whole form has its operands evaluated here, left to right as an
// application does, and restores as a whole form.
static Value eval_outermost(Value datum) {
  if (!is_restore_call(datum)) return eval(datum, global_env);
  ListBuilder args;
  for (Value x = cdr(datum); is_pair(x); x = cdr(x)) args.push(eval(car(x), global_env));
  return heap_restore_toplevel(args.head);
}

[[gnu::noinline]] Value toplevel_eval(Value datum) {
  BacktraceForm form(datum);
  // The evaluation's frames go where the last form's dead ones lay.
  stack_clear_below();
  if (stack_toplevel_frame) return eval(datum, global_env);
  // No evaluation is running.
  if constexpr (!BUILD_GC) heap_give_back_unreached();
  trees_release();
  stack_toplevel_frame = static_cast<const uint8_t*>(__builtin_frame_address(0));
  Value v = eval_outermost(datum);
  stack_toplevel_frame = nullptr;
  return v;
}

// The cleanups of the dynamic-winds it leaves run first, as after an error.
void toplevel_recover() {
  if (fatal_unwind) fatal_unwind();
  siglongjmp(loop_point.jump, 1);
}

static void write_prompt() {
  ssize_t r = write(1, prompt_str, prompt_len);
  (void)r;
}

void toplevel_run(const CommandStep* steps, int count, void (*run_step)(const CommandStep&),
                  const TopLevelMode& mode) {
  static int next_step;  // static: kept across a jump back here
  if (mode.after_error) {
    record_state(loop_point, static_cast<const uint8_t*>(__builtin_frame_address(0)));
    if (sigsetjmp(loop_point.jump, 0)) {
      toplevel_restore(loop_point);
      mode.after_error();
      next_step = count;  // an error in a step skips the steps after it
    }
    fatal_recovery = &loop_point.jump;
  }
  while (next_step < count) run_step(steps[next_step++]);
  if (count > 0 && !mode.stay) _exit(0);

  for (;;) {
    if (mode.prompt) write_prompt();
    if (mode.before_read) mode.before_read();
    Value datum;
    if (!scheme_read(datum)) _exit(0);
    if (datum == VAL_VOID) continue;
    interrupt_pending = 0;  // a Ctrl-C between evaluations stops none
    Value v = toplevel_eval(datum);
    if (interrupt_pending) interrupt_raise();
    if (v == VAL_VOID) continue;
    scheme_print_line(v);
  }
}
