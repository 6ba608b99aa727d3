#pragma once
// Procedure application: binding a closure's parameters, calling any
// procedure value from C++ (apply_proc_raw), and the builtins about calling.

#include "core/env.h"
#include "core/fatal.h"
#include "core/value.h"

// The closure's captured environment extended with its parameters bound to
// the arguments: surplus arguments are ignored, missing ones stay unbound, a
// symbol (rest parameter) takes the remaining argument pairs themselves.
inline EnvNode* bind_params(Value closure, Value args) {
  EnvNode* c = closure_env(closure);
  Value p = closure_params(closure);
  for (;;) {
    if (is_sym(p)) return env_push_param(p, args, c);
    if (!is_pair(p)) return c;
    if (!is_pair(args)) {
      if (args != VAL_NIL) die_error("apply", "improper argument list");
      return c;
    }
    c = env_push_param(car(p), car(args), c);
    p = cdr(p);
    args = cdr(args);
  }
}

// Calls a procedure value with an argument list (a nested evaluation for
// closures); anything that is not a procedure gives void.
Value apply_proc_raw(Value proc, Value args);

// True when calling `proc` through apply_proc_raw may keep its argument
// list or a pair of it: a closure with a rest parameter, a builtin that
// keeps its arguments. A caller that calls any other procedure again and
// again may hand every call the same list, changing only its elements.
bool apply_may_keep_args(Value proc);

// Builtins: each takes its evaluated arguments as one list.
Value bi_apply(Value args);             // apply
Value bi_eval(Value args);              // eval
Value bi_values(Value args);            // values
Value bi_call_with_values(Value args);  // call-with-values
Value bi_exit(Value args);              // exit
