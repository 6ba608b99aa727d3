#pragma once
// The mark-and-sweep collector of the collector builds.

#include <cstdint>

#include "core/value.h"

// One full collection; called by heap_alloc before the heap grows.
void gc_collect();

Value bi_gc_collect(Value args);
Value bi_gc_stats(Value args);
