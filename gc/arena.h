#pragma once
// Arenas: a thunk's allocations in one bump stretch, given back at once when
// nothing in it is still reachable.

#include "core/value.h"

Value bi_with_arena(Value args);
Value bi_arena_stats(Value args);
Value bi_arena_set_mode(Value args);
