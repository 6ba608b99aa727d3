// Arenas (not yet written).
#ifdef GC_NAIVE
#include "gc/arena.h"

Value bi_with_arena(Value) { return VAL_VOID; }
Value bi_arena_stats(Value) { return VAL_VOID; }
Value bi_arena_set_mode(Value) { return VAL_VOID; }
#endif
