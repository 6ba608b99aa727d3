// The top-level evaluation: a datum that a reader loop (the top-level loop,
// load) has read, evaluated in the global environment, with a point to come
// back to when the running code must be given up at once, because a resume
// has replaced the memory it stands on.
//
// Only the outermost such evaluation in progress sets the point; the forms of
// a file loaded from inside it are part of it. An evaluation left by a jump
// further out (the interactive loop recovering from an error) leaves the
// point behind; the next top-level evaluation made from a frame at or above
// the old one knows it is not nested inside it and takes the point anew.
#include <setjmp.h>

#include <cstring>

#include "core/chunks.h"
#include "core/env.h"
#include "core/object.h"
#include "core/symbol.h"
#include "eval/eval.h"
#include "eval/registry.h"
#include "gc/portal.h"
#include "gc/snapshot.h"
#include "io/port.h"
#include "io/reader.h"

namespace {
struct TopLevelPoint {
  sigjmp_buf jump;
  const uint8_t* frame;       // native stack address of the evaluation's frame
  const char* input_buf_ptr;  // the reader's input when the evaluation began
  int64_t input_pos, input_end, input_is_file;
  uint64_t loads;  // loads in progress when it began
  Value result;    // what the evaluation gives when it is abandoned
};
TopLevelPoint toplevel_point;
bool toplevel_armed;
}  // namespace

// True for a datum (heap-restore ARG ...) whose head is bound, globally, to
// the heap-restore builtin, with a proper list of operands.
static bool is_restore_call(Value datum) {
  if (!is_pair(datum) || !is_sym(car(datum))) return false;
  static constexpr char name[] = "heap-restore";
  Value head = car(datum);
  if (sym_len(head) != sizeof(name) - 1 || memcmp(sym_name(head), name, sizeof(name) - 1) != 0)
    return false;
  Value operands = cdr(datum);
  while (is_pair(operands)) operands = cdr(operands);
  if (operands != VAL_NIL) return false;
  for (EnvNode* n = global_env; n; n = n->next)
    if (n->sym == head) return n->val == make_builtin(BI_HEAPREST);
  return false;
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

[[gnu::noinline]] Value portal_eval_toplevel(Value datum) {
  const uint8_t* frame = static_cast<const uint8_t*>(__builtin_frame_address(0));
  if (toplevel_armed && frame < toplevel_point.frame) return eval(datum, global_env);
  TopLevelPoint& p = toplevel_point;
  p.frame = frame;
  p.input_buf_ptr = input_buf_ptr;
  p.input_pos = input_pos;
  p.input_end = input_end;
  p.input_is_file = input_is_file;
  p.loads = load_nesting();
  p.result = VAL_VOID;
  toplevel_armed = true;
  if (sigsetjmp(p.jump, 0)) {
    toplevel_armed = false;
    return p.result;
  }
  Value v = eval_outermost(datum);
  toplevel_armed = false;
  return v;
}

bool toplevel_in_progress() { return toplevel_armed; }

const uint8_t* toplevel_frame() { return toplevel_point.frame; }

void toplevel_abandon(Value result) {
  TopLevelPoint& p = toplevel_point;
  load_abandon_to(p.loads);
  input_buf_ptr = p.input_buf_ptr;
  input_pos = p.input_pos;
  input_end = p.input_end;
  input_is_file = p.input_is_file;
  if constexpr (BUILD_GC) arena_active = false;
  env_cache_clear();
  p.result = result;
  siglongjmp(p.jump, 1);
}
