// The collector (not yet written: a collection does nothing).
#ifdef GC_NAIVE
#include "gc/collect.h"

void gc_collect() {}
Value bi_gc_collect(Value) { return VAL_VOID; }
Value bi_gc_stats(Value) { return VAL_VOID; }
#endif
