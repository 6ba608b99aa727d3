// apply_proc_raw and the builtins apply, eval, values, call-with-values, exit.
#include "eval/apply.h"

#include <unistd.h>

#include "core/args.h"
#include "core/object.h"
#include "eval/backtrace.h"
#include "eval/eval.h"
#include "eval/registry.h"

// Takes operands that are already evaluated. A value that is neither builtin nor closure raises
// nothing here and yields VAL_VOID.
Value apply_proc_raw(Value proc, Value args) {
  if (is_builtin(proc)) return call_builtin(proc, args);
  if (!is_closure(proc)) return VAL_VOID;
  EnvNode* e = bind_params(proc, args);
  if (backtrace_on) return backtrace_apply(proc, e);
  return eval_closure_body(proc, e, args);
}

bool apply_may_keep_args(Value proc) {
  if (is_builtin(proc)) {
    uint64_t n = builtin_number(proc);
    // A number outside the table counts as keeping its list, the cautious answer.
    return n >= BI_COUNT || !bi_reads_args_only[n];
  }
  if (!is_closure(proc)) return false;
  Value p = closure_params(proc);
  while (is_pair(p)) p = cdr(p);
  // Parameters (a b . r) end the walk at r, not at nil: a rest parameter may hold on to part of
  // the list.
  return p != VAL_NIL;
}

Value bi_apply(Value args) {
  Value proc = arg_pop(args, "apply");
  Value list = arg_list(args, "apply");
  return apply_proc_raw(proc, list);
}

Value bi_eval(Value args) { return eval(arg_pop(args, "eval"), global_env); }

// A single value stays bare; none or several travel as a pair headed by mval_marker, which
// bi_call_with_values unpacks.
Value bi_values(Value args) {
  if (is_pair(args) && cdr(args) == VAL_NIL) return car(args);
  return make_pair(mval_marker, args);
}

Value bi_call_with_values(Value args) {
  Value producer = arg_pop(args, "call-with-values");
  Value consumer = arg_pop(args, "call-with-values");
  Value r = apply_proc_raw(producer, VAL_NIL);
  // From (values 1 2) the consumer gets 1 and 2; a bare 5 is wrapped as (5).
  if (is_pair(r) && car(r) == mval_marker) return apply_proc_raw(consumer, cdr(r));
  return apply_proc_raw(consumer, make_pair(r, VAL_NIL));
}

Value bi_exit(Value args) {
  // _exit skips atexit handlers and stdio flushing.
  if (args == VAL_NIL) _exit(0);
  _exit(static_cast<int>(arg_int(args, "exit")));
}
