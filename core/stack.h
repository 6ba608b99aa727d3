#pragma once
// The evaluator's native stack: its recorded top (the end of the collector's
// stack scan) and the low-water mark below which deep recursion stops with an
// error instead of overrunning the stack.

#include <cstdint>

#include "core/fatal.h"

extern uint8_t* stack_top;     // highest address of the evaluator's stack (exclusive)
extern uintptr_t stack_limit;  // recursion deeper than this address is refused

// Ends the process with "Error: WHO: recursion too deep" when the stack is
// nearly used up. One comparison; called by every recursive routine.
inline void stack_check(const char* who) {
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_limit)
    die_error(who, "recursion too deep");
}
