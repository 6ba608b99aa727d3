// with-arena: the builtin that calls its thunk, by the evaluator's
// apply_proc_raw, in an arena of the collector's.
#ifdef GC_NAIVE
#include "lib/arena_call.h"

#include "core/args.h"
#include "eval/apply.h"
#include "gc/arena.h"

Value bi_with_arena(Value args) {
  return arena_call(arg_procedure(args, "with-arena"), apply_proc_raw);
}
#endif
