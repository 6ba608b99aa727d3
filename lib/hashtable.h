#pragma once
// Hash tables and hash sets: 64 fixed buckets of ordinary lists.

#include <cstdint>
#include <vector>

#include "core/value.h"

// The layout of their payload is core's (core/value.h), beside the others.

// The hash that picks a key's bucket: a fixnum's integer, djb2 over a
// string's bytes, the value word itself for anything else.
uint64_t hash_value(Value key);

// Appends the items of bucket b of table or set t (entry pairs or keys) in
// the bucket's order: the order of its list, or of the list read from its
// end once deletes have turned it over (lib/hashtable.cpp).
void ht_bucket_items(Value t, uint64_t b, std::vector<Value>& items);

// Builtins: each takes its evaluated arguments as one list.
Value bi_make_hash_table(Value args);         // make-hash-table
Value bi_hash_tablep(Value args);             // hash-table?
Value bi_hash_table_set(Value args);          // hash-table-set!
Value bi_hash_table_ref(Value args);          // hash-table-ref
Value bi_hash_table_ref_default(Value args);  // hash-table-ref/default
Value bi_hash_table_delete(Value args);       // hash-table-delete!
Value bi_hash_table_existsp(Value args);      // hash-table-exists?
Value bi_hash_table_size(Value args);         // hash-table-size
Value bi_hash_table_keys(Value args);         // hash-table-keys
Value bi_hash_table_values(Value args);       // hash-table-values
Value bi_hash_table_to_alist(Value args);     // hash-table->alist
Value bi_make_hash_set(Value args);           // make-hash-set
Value bi_hash_setp(Value args);               // hash-set?
Value bi_hash_set_add(Value args);            // hash-set-add!
Value bi_hash_set_containsp(Value args);      // hash-set-contains?
Value bi_hash_set_size(Value args);           // hash-set-size
Value bi_hash_set_to_list(Value args);        // hash-set->list
