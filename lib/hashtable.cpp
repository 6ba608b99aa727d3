// Hash tables and hash sets: 64 fixed buckets of ordinary lists, so the
// collector traces them like any other list. Keys are compared with equal?;
// the tables never grow or rehash. A table of many keys also has a lookup
// index outside the heap (lib/hashtable_index), which finds the entry of a
// key whose comparison cannot change without walking its bucket; every
// change to the buckets made here is made to the index too.
#include "lib/hashtable.h"

#include "core/args.h"
#include "core/object.h"
#include "core/stack.h"
#include "lib/equality.h"
#include "lib/hashtable_index.h"

static constexpr char err_ht_missing[] = "Error: hash-table-ref: missing key\n";
static_assert(sizeof(err_ht_missing) - 1 == 35);

static uint64_t& table_count(Value t) { return untag(t)[HT_WORD_COUNT]; }

uint64_t hash_value(Value key) {
  if (is_int(key)) return static_cast<uint64_t>(int_of(key));
  if (is_string(key)) {
    uint64_t h = 5381;
    const char* p = str_bytes(key);
    for (uint64_t i = 0, n = str_len(key); i < n; i++) h = h * 33 + static_cast<uint8_t>(p[i]);
    return h;
  }
  return key;
}

// The head of bucket b, in place.
static Value& bucket_at(Value t, uint64_t b) { return untag(t)[HT_WORD_BUCKET0 + b]; }

static Value make_table(int64_t sentinel, uint64_t kind) {
  uint64_t* p = alloc_object(HT_TOTAL_BYTES, kind);
  p[0] = static_cast<uint64_t>(sentinel);
  p[HT_WORD_COUNT] = 0;
  p[HT_WORD_NBUCKETS] = HT_NBUCKETS;
  for (uint64_t i = 0; i < HT_NBUCKETS; i++) p[HT_WORD_BUCKET0 + i] = VAL_NIL;
  return tag_ptr(p, TAG_VECTOR);
}

static Value arg_table(Value& args, const char* who) {
  Value t = arg_pop(args, who);
  if (!is_hash_table(t)) die_error_value(who, "not a hash table", t);
  return t;
}

static Value arg_set(Value& args, const char* who) {
  Value s = arg_pop(args, who);
  if (!is_hash_set(s)) die_error_value(who, "not a hash set", s);
  return s;
}

// The stored key comes first in every comparison.
static bool same_key(Value stored, Value key) { return deep_equal(stored, key) == VAL_TRUE; }

// The first entry (key . value) of a table bucket whose key matches, or VAL_NIL.
static Value ht_chain_find(Value bucket, Value key) {
  for (; is_pair(bucket); bucket = cdr(bucket))
    if (same_key(car(car(bucket)), key)) return car(bucket);
  return VAL_NIL;
}

// VAL_TRUE when a set bucket holds a matching key.
static Value hs_chain_find(Value bucket, Value key) {
  for (; is_pair(bucket); bucket = cdr(bucket))
    if (same_key(car(bucket), key)) return VAL_TRUE;
  return VAL_FALSE;
}

// The index of a table or set with keys enough to want one: the one it has,
// or one built now from its buckets, each walked from its head so that the
// first of two matching keys (which the buckets never hold) would win, as it
// does in a walk. Null when the table has too few keys or no memory was had.
static HtIndex* index_for_lookup(Value t, bool is_set) {
  uint64_t n = table_count(t);
  if (n < HT_INDEX_KEEP_KEYS) return nullptr;
  if (HtIndex* ix = ht_index_get(t)) return ix;
  if (n < HT_INDEX_MIN_KEYS) return nullptr;
  HtIndex* ix = ht_index_create(t, is_set);
  if (!ix) return nullptr;
  for (uint64_t b = 0; b < HT_NBUCKETS; b++) {
    for (Value p = bucket_at(t, b); is_pair(p); p = cdr(p)) {
      Value item = car(p);
      Value key = is_set ? item : car(item);
      if (!ht_index_key_ok(key)) continue;
      uint64_t h = hash_value(key);
      if (ht_index_find(ix, key, h) != HT_INDEX_NONE) continue;
      if (!ht_index_add(ix, h, item)) return nullptr;
    }
  }
  return ix;
}

// The index a change must keep exact: only a table with HT_INDEX_KEEP_KEYS
// keys or more has one.
static HtIndex* index_to_update(Value t) {
  return table_count(t) >= HT_INDEX_KEEP_KEYS ? ht_index_get(t) : nullptr;
}

// A new item (entry pair or set key) has been put at the head of its bucket.
static void index_note_added(Value t, Value key, uint64_t hash, Value item) {
  if (!ht_index_key_ok(key)) return;
  if (HtIndex* ix = index_to_update(t)) ht_index_add(ix, hash, item);
}

// Through the index, the item stored under `key`, or HT_INDEX_NONE; false
// when the key or the table has no index to go through. A walk of a bucket
// that is not empty compares keys with equal?, which stops recursion that
// runs too deep; the indexed lookup stops it in the same case.
static bool index_lookup(Value t, bool is_set, Value key, uint64_t hash, Value head, Value& item) {
  if (!ht_index_key_ok(key)) return false;
  HtIndex* ix = index_for_lookup(t, is_set);
  if (!ix) return false;
  if (is_pair(head)) stack_check("equal?");
  item = ht_index_find(ix, key, hash);
  return true;
}

// The first entry of table t whose key matches, or VAL_NIL; `head` is the
// key's bucket, `hash` its hash.
static Value table_find(Value t, Value key, uint64_t hash, Value head) {
  Value entry;
  if (index_lookup(t, false, key, hash, head, entry))
    return entry == HT_INDEX_NONE ? VAL_NIL : entry;
  return ht_chain_find(head, key);
}

// VAL_TRUE when set s holds a matching key.
static Value set_find(Value s, Value key, uint64_t hash, Value head) {
  Value stored;
  if (index_lookup(s, true, key, hash, head, stored)) return make_bool(stored != HT_INDEX_NONE);
  return hs_chain_find(head, key);
}

// What a listing collects from each bucket cell.
enum class ListItem { Key, Value, Entry, SetKey };

// Buckets 0 to 63, each from head to end, every item consed onto the front:
// the result runs from bucket 63 down and, within a bucket, oldest first.
// `t` keeps every bucket reachable while the pairs are allocated.
static Value table_list(Value t, ListItem what) {
  Value result = VAL_NIL;
  for (uint64_t b = 0; b < HT_NBUCKETS; b++) {
    for (Value p = bucket_at(t, b); is_pair(p); p = cdr(p)) {
      Value cell = car(p);
      Value item = what == ListItem::Key ? car(cell) : what == ListItem::Value ? cdr(cell) : cell;
      result = make_pair(item, result);
    }
  }
  return result;
}

Value bi_make_hash_table(Value) { return make_table(HT_SENTINEL, HT_HASHTABLE); }

Value bi_hash_tablep(Value args) { return make_bool(is_hash_table(arg_pop(args, "hash-table?"))); }

// An existing entry is updated in place (its position and the count stay);
// a new one goes at the head of its bucket.
Value bi_hash_table_set(Value args) {
  Value t = arg_table(args, "hash-table-set!");
  Value key = arg_pop(args, "hash-table-set!");
  Value val = arg_pop(args, "hash-table-set!");
  uint64_t hash = hash_value(key);
  Value& head = bucket_at(t, hash & HT_BUCKET_MASK);
  Value entry = table_find(t, key, hash, head);
  if (entry != VAL_NIL) {
    set_cdr(entry, val);
    return VAL_VOID;
  }
  entry = make_pair(key, val);
  Value cell = make_pair(entry, head);
  head = cell;
  table_count(t)++;
  index_note_added(t, key, hash, entry);
  return VAL_VOID;
}

Value bi_hash_table_ref(Value args) {
  Value t = arg_table(args, "hash-table-ref");
  Value key = arg_pop(args, "hash-table-ref");
  uint64_t hash = hash_value(key);
  Value entry = table_find(t, key, hash, bucket_at(t, hash & HT_BUCKET_MASK));
  if (entry == VAL_NIL) die_text_about(err_ht_missing, "the key", key);
  return cdr(entry);
}

Value bi_hash_table_ref_default(Value args) {
  Value t = arg_table(args, "hash-table-ref/default");
  Value key = arg_pop(args, "hash-table-ref/default");
  Value fallback = arg_pop(args, "hash-table-ref/default");
  uint64_t hash = hash_value(key);
  Value entry = table_find(t, key, hash, bucket_at(t, hash & HT_BUCKET_MASK));
  return entry == VAL_NIL ? fallback : cdr(entry);
}

// The bucket is rebuilt from fresh cells without the matching entries (the
// kept ones end up in reverse order); the entry pairs themselves are reused.
// The count drops by the number of entries left out: normally one, but a
// key mutated after it was stored can make two entries of a bucket match.
// The walk and its allocations are made whether the key is there or not.
Value bi_hash_table_delete(Value args) {
  Value t = arg_table(args, "hash-table-delete!");
  Value key = arg_pop(args, "hash-table-delete!");
  uint64_t hash = hash_value(key);
  Value& head = bucket_at(t, hash & HT_BUCKET_MASK);
  Value fresh = VAL_NIL;
  uint64_t removed = 0;
  for (Value p = head; is_pair(p); p = cdr(p)) {
    Value entry = car(p);
    if (same_key(car(entry), key))
      removed++;
    else
      fresh = make_pair(entry, fresh);
  }
  if (removed) {
    bool indexed = table_count(t) >= HT_INDEX_KEEP_KEYS;
    head = fresh;
    table_count(t) -= removed;
    if (indexed && table_count(t) < HT_INDEX_KEEP_KEYS)
      ht_index_drop(t);
    else if (HtIndex* ix = ht_index_key_ok(key) ? index_to_update(t) : nullptr)
      ht_index_remove(ix, key, hash);
  }
  return VAL_VOID;
}

Value bi_hash_table_existsp(Value args) {
  Value t = arg_table(args, "hash-table-exists?");
  Value key = arg_pop(args, "hash-table-exists?");
  uint64_t hash = hash_value(key);
  return make_bool(table_find(t, key, hash, bucket_at(t, hash & HT_BUCKET_MASK)) != VAL_NIL);
}

Value bi_hash_table_size(Value args) {
  return make_int(static_cast<int64_t>(table_count(arg_table(args, "hash-table-size"))));
}

Value bi_hash_table_keys(Value args) {
  return table_list(arg_table(args, "hash-table-keys"), ListItem::Key);
}

Value bi_hash_table_values(Value args) {
  return table_list(arg_table(args, "hash-table-values"), ListItem::Value);
}

Value bi_hash_table_to_alist(Value args) {
  return table_list(arg_table(args, "hash-table->alist"), ListItem::Entry);
}

Value bi_make_hash_set(Value) { return make_table(HS_SENTINEL, HT_HASHSET); }

Value bi_hash_setp(Value args) { return make_bool(is_hash_set(arg_pop(args, "hash-set?"))); }

Value bi_hash_set_add(Value args) {
  Value s = arg_set(args, "hash-set-add!");
  Value key = arg_pop(args, "hash-set-add!");
  uint64_t hash = hash_value(key);
  Value& head = bucket_at(s, hash & HT_BUCKET_MASK);
  if (set_find(s, key, hash, head) == VAL_TRUE) return VAL_FALSE;
  Value cell = make_pair(key, head);
  head = cell;
  table_count(s)++;
  index_note_added(s, key, hash, key);
  return VAL_TRUE;
}

Value bi_hash_set_containsp(Value args) {
  Value s = arg_set(args, "hash-set-contains?");
  Value key = arg_pop(args, "hash-set-contains?");
  uint64_t hash = hash_value(key);
  return set_find(s, key, hash, bucket_at(s, hash & HT_BUCKET_MASK));
}

Value bi_hash_set_size(Value args) {
  return make_int(static_cast<int64_t>(table_count(arg_set(args, "hash-set-size"))));
}

Value bi_hash_set_to_list(Value args) {
  return table_list(arg_set(args, "hash-set->list"), ListItem::SetKey);
}
