// portal text (not yet written).
#ifdef GC_NAIVE
#include "gc/portal.h"

Value bi_portal_save(Value) { return VAL_VOID; }
Value bi_portal_resume(Value) { return VAL_VOID; }
#endif
