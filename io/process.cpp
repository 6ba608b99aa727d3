// Child processes with piped standard input and output, and the wall clock. (not yet written: every handler gives void)
#include "io/process.h"

Value bi_spawn_process_stdio(Value) { return VAL_VOID; }
Value bi_current_time_ms(Value) { return VAL_VOID; }
