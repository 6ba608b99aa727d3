// Hash tables and hash sets: 64 fixed buckets of ordinary lists. (not yet written: every handler gives void)
#include "lib/hashtable.h"

Value bi_make_hash_table(Value) { return VAL_VOID; }
Value bi_hash_tablep(Value) { return VAL_VOID; }
Value bi_hash_table_set(Value) { return VAL_VOID; }
Value bi_hash_table_ref(Value) { return VAL_VOID; }
Value bi_hash_table_ref_default(Value) { return VAL_VOID; }
Value bi_hash_table_delete(Value) { return VAL_VOID; }
Value bi_hash_table_existsp(Value) { return VAL_VOID; }
Value bi_hash_table_size(Value) { return VAL_VOID; }
Value bi_hash_table_keys(Value) { return VAL_VOID; }
Value bi_hash_table_values(Value) { return VAL_VOID; }
Value bi_hash_table_to_alist(Value) { return VAL_VOID; }
Value bi_make_hash_set(Value) { return VAL_VOID; }
Value bi_hash_setp(Value) { return VAL_VOID; }
Value bi_hash_set_add(Value) { return VAL_VOID; }
Value bi_hash_set_containsp(Value) { return VAL_VOID; }
Value bi_hash_set_size(Value) { return VAL_VOID; }
Value bi_hash_set_to_list(Value) { return VAL_VOID; }
