#pragma once
// Hash tables and hash sets: 64 fixed buckets of ordinary lists.

#include <cstdint>

#include "core/value.h"

Value bi_make_hash_table(Value args);
Value bi_hash_tablep(Value args);
Value bi_hash_table_set(Value args);
Value bi_hash_table_ref(Value args);
Value bi_hash_table_ref_default(Value args);
Value bi_hash_table_delete(Value args);
Value bi_hash_table_existsp(Value args);
Value bi_hash_table_size(Value args);
Value bi_hash_table_keys(Value args);
Value bi_hash_table_values(Value args);
Value bi_hash_table_to_alist(Value args);
Value bi_make_hash_set(Value args);
Value bi_hash_setp(Value args);
Value bi_hash_set_add(Value args);
Value bi_hash_set_containsp(Value args);
Value bi_hash_set_size(Value args);
Value bi_hash_set_to_list(Value args);
