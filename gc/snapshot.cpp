// Heap snapshots: moving the allocation cursor back. (not yet written: every handler gives void)
#include "gc/snapshot.h"

Value bi_heap_snapshot(Value) { return VAL_VOID; }
Value bi_heap_restore(Value) { return VAL_VOID; }
