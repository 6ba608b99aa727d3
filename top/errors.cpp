// Errors a program handles: the chain of points, the jumps to them, and the
// builtins error, raise, with-error-handler, dynamic-wind and the three on
// error objects.
#include "top/errors.h"

#include <setjmp.h>

#include <cstring>

#include "core/args.h"
#include "core/fatal.h"
#include "core/object.h"
#include "core/stack.h"
#include "eval/apply.h"
#include "top/toplevel.h"

// A with-error-handler or dynamic-wind in progress. It lives in the frame of
// the builtin that took it, where the collector's stack scan sees the values
// it holds.
struct CatchPoint {
  sigjmp_buf jump;
  UnwindState state;  // as it stood before the point was taken
  CatchPoint* outer;
  uint64_t handlers;  // handler points on the chain from this one outwards
  Value proc;         // the handler, or the dynamic-wind's after
  // What a jump here carries: a value, or a message in caught_text; or
  // nothing, when the prompt takes the error and no handler is to be called.
  Value raised;
  bool has_value;
  bool to_prompt;
};

static CatchPoint* innermost;

// The message of the error in flight, for the point it is jumping to.
static char caught_text[1024];
static size_t caught_len;

static constexpr char s_raise_prefix[] = "raise:";

CatchPoint* catch_innermost() { return innermost; }

void catch_return_to(CatchPoint* point) { innermost = point; }

static bool handled() { return innermost && innermost->handlers; }

[[noreturn]] static void jump_innermost(bool has_value, Value v, bool to_prompt) {
  CatchPoint* p = innermost;
  p->raised = v;
  p->has_value = has_value;
  p->to_prompt = to_prompt;
  siglongjmp(p->jump, 1);
}

// A message of the fatal path, taken when a handler is there to take it.
static void catch_message(const char* text, size_t len) {
  if (!handled()) return;
  if (len > sizeof(caught_text)) len = sizeof(caught_text);
  memcpy(caught_text, text, len);
  caught_len = len;
  jump_innermost(false, 0, false);
}

// The interactive mode's prompt takes an error no handler took, after its
// message: each point is left in turn, and the prompt is reached when none
// is left.
static void unwind_to_prompt() {
  if (innermost) jump_innermost(false, 0, true);
}

[[noreturn]] static void continue_to_prompt() {
  unwind_to_prompt();
  siglongjmp(*fatal_recovery, 1);
}

static const bool hooks_installed = [] {
  fatal_catch = catch_message;
  fatal_unwind = unwind_to_prompt;
  return true;
}();

// Raises v: to the innermost point when a handler is there, otherwise the
// program ends with its message. An error object shows the message it was
// made with, so an error a handler raises again reads as it first did.
[[noreturn]] static void raise_value(Value v) {
  if (handled()) jump_innermost(true, v, false);
  if (is_error_object(v)) {
    Value message = error_message(v);
    die_raised(str_bytes(message), str_len(message), error_irritants(v));
  }
  die_raised(s_raise_prefix, sizeof(s_raise_prefix) - 1, make_pair(v, VAL_NIL));
}

// Records the state and puts the point on the chain. The caller then takes
// the jump target (sigsetjmp) in its own frame.
static void take_point(CatchPoint& p, bool handles, Value proc) {
  unwind_record(p.state);
  p.outer = innermost;
  p.handlers = (innermost ? innermost->handlers : 0) + (handles ? 1 : 0);
  p.proc = proc;
  p.raised = VAL_VOID;
  p.has_value = false;
  p.to_prompt = false;
  innermost = &p;
}

// After a jump to p: the state is as it was when p was taken, p is off the
// chain, and what the jump carried is in p (a message made into an error
// object).
static void land(CatchPoint& p) {
  unwind_restore(p.state);
  // The abandoned evaluation's frames lay below, where the next ones go.
  stack_clear_below();
  if (p.to_prompt || p.has_value) return;
  p.raised = make_error_object(make_string(caught_text, caught_len), VAL_NIL);
  p.has_value = true;
}

static Value arg_error_object(Value& args, const char* who) {
  Value v = arg_pop(args, who);
  if (!is_error_object(v)) die_error_value(who, "not an error object", v);
  return v;
}

Value bi_error(Value args) {
  Value message = arg_string(args, "error");
  raise_value(make_error_object(message, args));
}

Value bi_raise(Value args) { raise_value(arg_pop(args, "raise")); }

Value bi_with_error_handler(Value args) {
  Value handler = arg_procedure(args, "with-error-handler");
  Value thunk = arg_procedure(args, "with-error-handler");
  CatchPoint p;
  take_point(p, true, handler);
  if (sigsetjmp(p.jump, 0) == 0) {
    Value v = apply_proc_raw(thunk, VAL_NIL);
    innermost = p.outer;
    return v;
  }
  land(p);
  if (p.to_prompt) continue_to_prompt();
  return apply_proc_raw(p.proc, make_pair(p.raised, VAL_NIL));
}

Value bi_dynamic_wind(Value args) {
  Value before = arg_procedure(args, "dynamic-wind");
  Value thunk = arg_procedure(args, "dynamic-wind");
  Value after = arg_procedure(args, "dynamic-wind");
  apply_proc_raw(before, VAL_NIL);
  CatchPoint p;
  take_point(p, false, after);
  if (sigsetjmp(p.jump, 0) == 0) {
    p.raised = apply_proc_raw(thunk, VAL_NIL);  // held in p while after runs
    innermost = p.outer;
    apply_proc_raw(p.proc, VAL_NIL);
    return p.raised;
  }
  land(p);
  apply_proc_raw(p.proc, VAL_NIL);
  if (p.to_prompt) continue_to_prompt();
  raise_value(p.raised);
}

Value bi_error_objectp(Value args) {
  return make_bool(is_error_object(arg_pop(args, "error-object?")));
}

Value bi_error_object_message(Value args) {
  return error_message(arg_error_object(args, "error-object-message"));
}

Value bi_error_object_irritants(Value args) {
  return error_irritants(arg_error_object(args, "error-object-irritants"));
}
