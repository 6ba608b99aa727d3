#pragma once
// Child processes with piped standard input and output, and the wall clock.

#include <cstdint>

#include "core/value.h"

Value bi_spawn_process_stdio(Value args);
Value bi_current_time_ms(Value args);
