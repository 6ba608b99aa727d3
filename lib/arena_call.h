#pragma once
// with-arena: a thunk called in an arena (gc/arena.h).

#include "core/value.h"

// Builtins: each takes its evaluated arguments as one list.
Value bi_with_arena(Value args);  // with-arena
