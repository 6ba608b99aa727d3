#pragma once
// Heap snapshots: moving the allocation cursor back.

#include <cstdint>

#include "core/value.h"

Value bi_heap_snapshot(Value args);
Value bi_heap_restore(Value args);
