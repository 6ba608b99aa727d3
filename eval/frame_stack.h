#pragma once
// The frame stack: where argument lists and the frames of calls that keep
// nothing go instead of the heap, and a direct call's frame.
// A part of the evaluation loop's own unit: included once, by
// eval/eval.cpp, after the parts before it (frame_stack.h, node_values.h,
// calls.h, in this order), whose names it uses.

// Argument lists that no one can observe. An application's argument list is
// garbage once the call has bound or read it, unless the callee keeps it (a
// rest parameter, `list`, `values`, `apply` ...). Such a list may then live in
// the evaluator's own frame instead of the heap: its values stay visible to
// the collector's stack scan, and the heap sees no allocation. Inside an open
// arena every allocation is counted (arena-stats), so there the lists are
// always built on the heap.
static constexpr int FRAME_ARGS = 4;  // operands a frame list holds

// The native frame of the evaluation whose words lie lowest on the frame
// stack. An evaluation that starts at or above it finds that evaluation
// gone (left by a jump back to the prompt or a top-level point) and the
// frame stack free.
static uintptr_t frame_owner;

// Binding nodes on the frame stack are nodes the heap would otherwise hold,
// so in the collecting programs they count against the heap's limit: deep
// recursion runs out of memory where it did when its nodes were on the heap.
static uint64_t frame_node_words;     // heap words the frame-stack nodes of running calls stand for
static uint64_t frame_node_check_at;  // node words beyond which the limit is looked at again

[[gnu::noinline]] static void frame_nodes_check() {
  if constexpr (BUILD_GC) {
    uint64_t room = gc_room_words();
    if (frame_node_words > room) die_oom();
    uint64_t step = room - frame_node_words;
    frame_node_check_at =
        frame_node_words + (step < (uint64_t{1} << 17) ? step : uint64_t{1} << 17);
  }
}

// The evaluation whose frame-stack nodes stood for node_words heap words
// now has `nodes` nodes there: each is charged as the heap block it
// replaces, a header and three words.
EVAL_HOT static inline void charge_frame_nodes(uint64_t& node_words, uint64_t nodes) {
  if constexpr (BUILD_GC) {
    frame_node_words += 4 * nodes - node_words;
    node_words = 4 * nodes;
    if (frame_node_words > frame_node_check_at) frame_nodes_check();
  }
}

// `words` words on the frame stack for the evaluation whose native frame is
// at `here`, with room checked for `room` words (at least `words`).
EVAL_HOT static inline Value* frame_alloc_room(uint64_t words, uint64_t room, uintptr_t here) {
  Value* p = frame_sp;
  if (static_cast<uint64_t>(frame_end - p) < room) die_error("eval", "recursion too deep");
  if (p == frame_base) frame_owner = here;
  frame_sp = p + words;
  return p;
}

static inline Value* frame_alloc(uint64_t words, uintptr_t here) {
  return frame_alloc_room(words, words, here);
}

// True when the application n of a closure with tree t binds its frame
// directly (bind_fixed): t is direct and n gives every parameter a value.
static inline bool direct_call(const Tree* t, const Node* n) { return n->count >= t->direct_from; }

// A binding node written field by field (no temporary object).
static inline void node_set(EnvNode* n, Value sym, Value val, EnvNode* next) {
  n->sym = sym;
  n->val = val;
  n->next = next;
}

// The frame of a call of closure f, whose tree t has at most four
// parameters and no rest parameter, bound to v0 to v3 at `mark`, where the
// frame stack then ends: gives the new chain.
EVAL_HOT static inline EnvNode* bind_fixed(Value f, const Tree* t, Value v0, Value v1, Value v2,
                                           Value v3, Value* mark, uintptr_t here) {
  uint32_t nodes = t->fixed;
  Value* room = mark + 3 * nodes;
  if (frame_sp < room) frame_alloc(static_cast<uint64_t>(room - frame_sp), here);
  frame_sp = room;
  EnvNode* node = reinterpret_cast<EnvNode*>(mark);
  EnvNode* c = closure_env(f);
  if (nodes == 1) {
    node_set(node, t->names[0], v0, c);
    return node;
  }
  switch (nodes) {
    case 4:
      node_set(node + 3, t->names[3], v3, node + 2);
      [[fallthrough]];
    case 3:
      node_set(node + 2, t->names[2], v2, node + 1);
      [[fallthrough]];
    case 2:
      node_set(node + 1, t->names[1], v1, node);
      [[fallthrough]];
    case 1:
      node_set(node, t->names[0], v0, c);
      return node + nodes - 1;
    default:
      return c;
  }
}
