#pragma once
// Closure frames on the frame stack (core/env.h). A closure whose body can
// make nothing that keeps its environment (no lambda, no procedure define,
// no named let, no define-macro, no use of a name that names a macro) is
// called with its parameter nodes on the frame stack: they are given back
// when the call's evaluation returns or makes its next tail call. A macro
// defined while such a body runs may still expand into a form that keeps the
// environment; its expansion first moves the frame to the heap.

#include "core/env.h"
#include "core/value.h"

// True when a call of a closure with this body may keep its frame off the
// heap. The verdict of each body is remembered outside the heap until memory
// is given back for reuse (env_cache_clear) or a macro is defined.
struct FrameVerdict {
  Value body;  // 0 for an empty slot
  uint64_t cache_epoch, macro_epoch;
  bool keeps_nothing;
};
inline constexpr uint64_t FRAME_VERDICT_BITS = 10;
inline constexpr uint64_t FRAME_VERDICT_SLOTS = uint64_t{1} << FRAME_VERDICT_BITS;
extern FrameVerdict frame_verdicts[FRAME_VERDICT_SLOTS];
inline FrameVerdict& frame_verdict_slot(Value body) {
  return frame_verdicts[(body * 0x9E3779B97F4A7C15ull) >> (64 - FRAME_VERDICT_BITS)];
}
// Analyses a body and remembers the verdict.
bool frame_verdict_of(Value body);
inline bool frame_body_keeps_nothing(Value body) {
  const FrameVerdict& v = frame_verdict_slot(body);
  if (v.body == body && v.cache_epoch == env_cache_epoch && v.macro_epoch == env_macro_epoch)
    return v.keeps_nothing;
  return frame_verdict_of(body);
}

// Full build: copies the frame-stack nodes of chain e to the heap, leaving
// forwarders behind, so that the chain may be kept; e becomes the copy.
void frame_move_to_heap(EnvNode*& e);
