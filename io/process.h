#pragma once
// Child processes with piped standard input and output, and the wall clock.

#include <cstdint>

#include "core/value.h"

// Builtins: each takes its evaluated arguments as one list.
Value bi_spawn_process_stdio(Value args);  // spawn-process-stdio
Value bi_current_time_ms(Value args);      // current-time-ms
