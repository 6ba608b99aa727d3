// Which closure bodies may run with their frame on the frame stack, and the
// move of such a frame to the heap when a macro expansion needs it there.
#include "eval/frames.h"

#include <vector>

#include "build/config.h"
#include "core/heap.h"
#include "core/symbol.h"
#include "eval/eval.h"

FrameVerdict frame_verdicts[FRAME_VERDICT_SLOTS];

namespace {

constexpr int SCAN_BUDGET = 4096;  // pairs looked at; a larger body keeps its frame on the heap

// False when the list x, read as a form, or any list inside it, could make
// something that keeps the environment it is evaluated in. Every list is
// taken for a form, data and binding lists too, so the answer errs only
// towards false.
bool keeps_nothing(Value x, int& budget) {
  Value h = car(x);
  if (is_sym(h)) {
    if (h == sym_lambda_val) return false;
    if (BUILD_FULL && h == sym_define_mac_val) return false;
    Value rest = cdr(x);
    if (h == sym_define_val && is_pair(rest) && is_pair(car(rest))) return false;
    if (h == sym_let_val && is_pair(rest) && is_sym(car(rest))) return false;
    if constexpr (BUILD_FULL) {
      if (!is_form_symbol(h) && env_may_name_macro(h)) return false;
    }
  }
  for (; is_pair(x); x = cdr(x)) {
    if (--budget < 0) return false;
    if (is_pair(car(x)) && !keeps_nothing(car(x), budget)) return false;
  }
  return true;
}

}  // namespace

bool frame_verdict_of(Value body) {
  FrameVerdict& v = frame_verdict_slot(body);
  int budget = SCAN_BUDGET;
  bool ok = !is_pair(body) || keeps_nothing(body, budget);
  v = {body, env_cache_epoch, env_macro_epoch, ok};
  return ok;
}

void frame_move_to_heap(EnvNode*& e) {
  EnvNode* pred = nullptr;  // the heap node whose next link leads into the frame stack
  EnvNode* n = e;
  while (n && !in_frame_stack(n)) {
    pred = n;
    n = n->next;
  }
  if (!n) return;
  std::vector<EnvNode*> run;  // the frame-stack nodes to copy, newest first
  for (; n && in_frame_stack(n) && n->sym != 0; n = n->next) run.push_back(n);
  // Below the run: a forwarder, whose copy is already on the heap, or the
  // heap chain the frame's closure captured.
  EnvNode* below = n && in_frame_stack(n) ? n->next : n;
  for (size_t i = run.size(); i-- > 0;) below = env_new_node(run[i]->sym, run[i]->val, below);
  // `below` is now the copy of the newest node; forward every original.
  EnvNode* copy = below;
  for (EnvNode* r : run) {
    EnvNode* next_copy = copy->next;
    r->sym = 0;
    r->next = copy;
    copy = next_copy;
  }
  if (pred)
    pred->next = below;
  else
    e = below;
  env_cache_clear();  // lookups may have remembered the nodes just forwarded
}
