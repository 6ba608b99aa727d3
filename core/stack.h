#pragma once
// The evaluator's native stack: its recorded top (the end of the collector's
// stack scan) and the low-water mark below which deep recursion stops with an
// error instead of overrunning the stack.

#include <cstdint>

#include "core/fatal.h"

// Start-up (top/main.cpp) sets these once the evaluator's stack is mapped.
inline uint8_t* stack_top;     // highest address of the evaluator's stack (exclusive)
inline uintptr_t stack_limit;  // recursion deeper than this address is refused
// Above this address the evaluator nests an evaluation that may call a
// closure in an activation of its own, which is quickest; below it, it
// suspends its own on the frame stack instead, which takes no native stack.
inline uintptr_t stack_nest_limit;
inline constexpr uintptr_t STACK_NEST_BYTES = uintptr_t{256} << 10;
// The frame of the outermost top-level evaluation in progress, null when
// there is none (top/toplevel.cpp keeps it). The stack that running code
// owns lies below it; the reader loops above it hold only the datum they are
// evaluating.
inline const uint8_t* stack_toplevel_frame;

// Ends the process with "Error: WHO: recursion too deep" when the stack is
// nearly used up. One comparison; called by every recursive routine.
inline void stack_check(const char* who) {
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_limit)
    die_error(who, "recursion too deep");
}

// Runs `scan` with the callee-saved registers copied into this frame, which
// lies between `scan`'s frame and the top of the stack: a conservative scan of
// the stack made by `scan` also sees values that running code holds only in
// registers.
template <typename Scan>
[[gnu::noinline]] void with_registers_on_stack(Scan&& scan) {
  uint64_t regs[6];
  asm volatile(
      "movq %%rbx, 0(%0)\n\t"
      "movq %%rbp, 8(%0)\n\t"
      "movq %%r12, 16(%0)\n\t"
      "movq %%r13, 24(%0)\n\t"
      "movq %%r14, 32(%0)\n\t"
      "movq %%r15, 40(%0)"
      :
      : "r"(regs)
      : "memory");
  scan();
  asm volatile("" : : "r"(regs) : "memory");
}

// Zeroes a stretch of the stack below the caller's frame, where the frames
// of what it calls next will lie: the values that frames now dead left there
// are then not taken for references by a conservative scan of those frames.
inline constexpr uint64_t STACK_CLEAR_BYTES = 32768;
// Not instrumented by the address sanitizer: the stretch may still carry the
// marks of frames that a jump back to a top-level point left behind.
template <uint64_t bytes = STACK_CLEAR_BYTES>
[[gnu::noinline, gnu::no_sanitize_address]] void stack_clear_below() {
  uint64_t area[bytes / 8];
  // One string store: the compiler may neither drop it nor, under the
  // sanitizer, check it against marks that dead frames left.
  uint64_t* p = area;
  uint64_t n = bytes / 8;
  asm volatile("rep stosq" : "+D"(p), "+c"(n) : "a"(uint64_t{0}) : "memory");
}
