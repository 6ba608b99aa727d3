// Hash tables and hash sets: 64 fixed buckets of ordinary lists, so the
// collector traces them like any other list. Keys are compared with equal?;
// the tables never grow or rehash.
//
// A bucket's order is the order a listing shows: the newest key first, and
// after a delete the other keys of the bucket in reverse. A hash table's
// bucket that has seen a delete begins with a flag cell, whose car is not an
// entry pair but VAL_TRUE when the bucket's order is its list read from the
// end, VAL_FALSE when it is the list as it stands; a delete takes its cells
// out and turns the flag over, and a new key goes to the front of the
// bucket's order: after the flag cell, or at the end of a list read
// backwards. Hash sets have no deletes and no flag cells.
//
// A table of many keys also has a lookup index outside the heap
// (lib/hashtable_index), which finds a key's cells and their neighbours
// without walking its bucket; every change to the buckets made here is made
// to the index too.
#include "lib/hashtable.h"

#include <algorithm>

#include "core/args.h"
#include "core/object.h"
#include "core/stack.h"
#include "lib/equality.h"
#include "lib/hashtable_index.h"

static constexpr char err_ht_missing[] = "Error: hash-table-ref: missing key\n";
static_assert(sizeof(err_ht_missing) - 1 == 35);

static uint64_t& table_count(Value t) { return untag(t)[HT_WORD_COUNT]; }

static uint64_t string_hash(Value s) {
  uint64_t h = 5381;
  const char* p = str_bytes(s);
  for (uint64_t i = 0, n = str_len(s); i < n; i++) h = h * 33 + static_cast<uint8_t>(p[i]);
  return h;
}

uint64_t hash_value(Value key) {
  if (is_int(key)) return static_cast<uint64_t>(int_of(key));
  if (is_string(key)) return string_hash(key);
  return key;
}

// ---------------------------------------------------------------------------
// The index hash: equal keys get equal hashes. Strings hash as for their
// bucket, pairs by what they hold, a vector key by its length and elements
// (the index is built again when a vector key is written), anything else
// (fixnums included) by its word: such a key is exact, equal only to the key
// of the same word, so the index compares its hash and never the key. Inside a pair or a vector a vector counts only by its
// length, which never changes. Only the first INDEX_HASH_BUDGET values of a
// key are looked at, so hashing a large key costs no more than that.

static constexpr int INDEX_HASH_BUDGET = 32;

static inline uint64_t mix(uint64_t h, uint64_t x) {
  h = (h ^ x) * 0x9e3779b97f4a7c15u;
  return h ^ (h >> 31);
}

static uint64_t shape_hash(Value v, int& budget) {
  uint64_t h = 0x243f6a8885a308d3u;
  for (; budget-- > 0; v = cdr(v)) {
    if (is_pair(v)) {
      h = mix(h, shape_hash(car(v), budget));
      continue;
    }
    if (is_string(v)) return mix(h, string_hash(v));
    if (is_vector(v)) return mix(h, vec_count(v) * 8 + TAG_VECTOR);
    return mix(h, v);
  }
  return h;
}

static uint64_t index_hash(Value key, uint64_t bucket_hash) {
  if (is_string(key)) return bucket_hash;
  int budget = INDEX_HASH_BUDGET;
  if (is_pair(key)) return shape_hash(key, budget);
  if (!is_vector(key)) return key;
  uint64_t n = vec_count(key), h = mix(n, TAG_VECTOR);
  for (uint64_t i = 0; i < n && budget > 0; i++) h = mix(h, shape_hash(vec_items(key)[i], budget));
  return h;
}

// What every operation works out about its key first.
struct KeyInfo {
  Value key;
  uint64_t bucket;  // hash_value AND HT_BUCKET_MASK
  uint64_t hash;    // the index hash
  bool vector;      // a vector, whose index hash follows its elements
  bool exact;       // neither a pair, a string nor a vector: the hash is the key
  // What the index records beside the item: the bucket, and whether exact.
  uint64_t slot_bucket() const { return bucket | (exact ? HT_SLOT_EXACT : 0); }
};

static inline KeyInfo key_info(Value key) {
  if (is_int(key)) {  // the commonest key: exact, its bucket from its integer
    uint64_t h = static_cast<uint64_t>(int_of(key));
    return {key, h & HT_BUCKET_MASK, key, false, true};
  }
  uint64_t h = hash_value(key);
  bool exact = !is_pair(key) && !is_string(key) && !is_vector(key);
  return {key, h & HT_BUCKET_MASK, index_hash(key, h), is_vector(key), exact};
}

// ---------------------------------------------------------------------------
// Buckets.

// The head of bucket b, in place.
static Value& bucket_at(Value t, uint64_t b) { return untag(t)[HT_WORD_BUCKET0 + b]; }

// The flag cell a hash table's bucket list begins with, or 0.
static Value bucket_flag(Value head) {
  return is_pair(head) && !is_pair(car(head)) ? head : 0;
}

static bool read_backwards(Value flag) { return flag && car(flag) == VAL_TRUE; }

// The first cell of a bucket list that holds an item.
static Value first_item_cell(Value head, bool is_set) {
  return !is_set && bucket_flag(head) ? cdr(head) : head;
}

void ht_bucket_items(Value t, uint64_t b, std::vector<Value>& items) {
  Value head = bucket_at(t, b);
  bool is_set = is_hash_set(t);
  size_t from = items.size();
  for (Value c = first_item_cell(head, is_set); is_pair(c); c = cdr(c)) items.push_back(car(c));
  if (!is_set && read_backwards(bucket_flag(head)))
    std::reverse(items.begin() + static_cast<ptrdiff_t>(from), items.end());
}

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
static bool same_key(Value stored, Value key) {
  return stored == key || (!equal_is_identity(key) && deep_equal(stored, key) == VAL_TRUE);
}

static Value item_key(Value item, bool is_set) { return is_set ? item : car(item); }

// ---------------------------------------------------------------------------
// The index.

// A new index of t built from its buckets, or null when no memory was had.
// Its links come with the first delete (index_link).
static HtIndex* index_build(Value t, bool is_set) {
  HtIndex* ix = ht_index_create(t, is_set);
  if (!ix) return nullptr;
  for (uint64_t b = 0; b < HT_NBUCKETS; b++) {
    Value head = bucket_at(t, b);
    Value prev = is_set ? 0 : bucket_flag(head);
    for (Value c = first_item_cell(head, is_set); is_pair(c); prev = c, c = cdr(c)) {
      Value item = car(c);
      KeyInfo k = key_info(item_key(item, is_set));
      ht_index_add(ix, k.hash, k.slot_bucket(), item, c, k.vector);
    }
    if (!is_set) ix->tails[b] = prev;
  }
  if (ix->broken) {
    ht_index_drop(t);
    return nullptr;
  }
  return ix;
}

// The index of t when it has one that is up to date; with `build`, also
// one built now when t has keys enough to want one.
[[gnu::noinline]] static HtIndex* index_of_slow(Value t, bool is_set, bool build, HtIndex* ix) {
  if (ix) {
    ht_index_drop(t);  // its vector keys' hashes are out of date
    ix = nullptr;
  }
  if (!build || table_count(t) < HT_INDEX_MIN_KEYS) return nullptr;
  return index_build(t, is_set);
}

static inline HtIndex* index_of(Value t, bool is_set, bool build) {
  if (table_count(t) < HT_INDEX_KEEP_KEYS) return nullptr;
  HtIndex* ix = ht_index_get(t);
  if (ix && (!ix->vector_keys || ix->vector_epoch == ht_vector_epoch)) [[likely]]
    return ix;
  return index_of_slow(t, is_set, build, ix);
}

// Links every cell of a table's index to the one before it: a table that
// never deletes never needs them, so they are made at the first delete and
// kept from then on.
static void index_link(Value t, HtIndex* ix) {
  for (uint64_t b = 0; b < HT_NBUCKETS && !ix->broken; b++) {
    Value head = bucket_at(t, b);
    Value prev = bucket_flag(head);
    for (Value c = first_item_cell(head, false); is_pair(c); prev = c, c = cdr(c))
      ht_link_set(ix, c, prev);
  }
  ix->linked = true;
}

// A change ran out of memory for the index: it goes, and the buckets, which
// are whole, build it again.
static void index_check(Value t, HtIndex* ix) {
  if (ix && ix->broken) ht_index_drop(t);
}

// True when the item of slot s, whose hash is k's, has a key that matches
// k's: for an exact key the hash tells (and a slot of another bucket or kind
// never holds an exact key of that hash); otherwise equal? does.
static bool slot_matches(const IndexSlot& s, const KeyInfo& k, bool is_set) {
  if (k.exact) return s.bucket == k.slot_bucket();
  return s.bucket == k.bucket && same_key(item_key(s.item, is_set), k.key);
}

// The first item (in the bucket's order) whose key matches, by a walk of
// the bucket: in a list read backwards that is the last one met.
static Value walk_find(Value head, bool is_set, Value key) {
  bool backwards = !is_set && read_backwards(bucket_flag(head));
  Value found = HT_INDEX_NONE;
  for (Value c = first_item_cell(head, is_set); is_pair(c); c = cdr(c)) {
    if (!same_key(item_key(car(c), is_set), key)) continue;
    found = car(c);
    if (!backwards) break;
  }
  return found;
}

// The first item of t (entry pair or set key) whose key matches, or
// HT_INDEX_NONE. A walk of a bucket that holds items compares keys with
// equal?, which stops recursion that runs too deep; the indexed lookup
// stops it in the same case. A bucket holds two matching keys only when a
// vector inside a key was changed after it was stored; then the walk tells
// which comes first.
static Value find_item(Value t, bool is_set, const KeyInfo& k) {
  Value head = bucket_at(t, k.bucket);
  if (HtIndex* ix = index_of(t, is_set, true)) {
    if (is_pair(first_item_cell(head, is_set))) stack_check("equal?");
    Value found = HT_INDEX_NONE;
    int matches = 0;
    ht_index_each(ix, k.hash, [&](const IndexSlot& s) {
      if (slot_matches(s, k, is_set)) {
        found = s.item;
        matches++;
      }
    });
    if (matches <= 1) return found;
  }
  return walk_find(head, is_set, k.key);
}

// Takes `cell` out of bucket b of an indexed table.
static void unlink_indexed(HtIndex* ix, Value& head, uint64_t b, Value cell) {
  Value prev = ht_link_prev(ix, cell), next = cdr(cell);
  if (prev)
    set_cdr(prev, next);
  else
    head = next;
  if (is_pair(next))
    ht_link_set(ix, next, prev);
  else
    ix->tails[b] = prev;
  ht_link_erase(ix, cell);
}

// What a listing collects from each bucket cell's item.
enum class ListItem { Key, Value, Entry, SetKey };

// Buckets 0 to 63, each in its order, every item consed onto the front: the
// result runs from bucket 63 down and, within a bucket, from the end of its
// order. A list read backwards goes in front of the result as it stands.
// `t` keeps every bucket reachable while the pairs are allocated.
static Value table_list(Value t, ListItem what) {
  bool is_set = what == ListItem::SetKey;
  auto pick = [what](Value item) {
    return what == ListItem::Key ? car(item) : what == ListItem::Value ? cdr(item) : item;
  };
  Value result = VAL_NIL;
  for (uint64_t b = 0; b < HT_NBUCKETS; b++) {
    Value head = bucket_at(t, b);
    Value c = first_item_cell(head, is_set);
    if (is_set || !read_backwards(bucket_flag(head))) {
      for (; is_pair(c); c = cdr(c)) result = make_pair(pick(car(c)), result);
      continue;
    }
    Value first = VAL_NIL, last = VAL_NIL;
    for (; is_pair(c); c = cdr(c)) {
      Value p = make_pair(pick(car(c)), VAL_NIL);
      if (is_pair(last))
        set_cdr(last, p);
      else
        first = p;
      last = p;
    }
    if (is_pair(last)) {
      set_cdr(last, result);
      result = first;
    }
  }
  return result;
}

Value bi_make_hash_table(Value) { return make_table(HT_SENTINEL, HT_HASHTABLE); }

Value bi_hash_tablep(Value args) { return make_bool(is_hash_table(arg_pop(args, "hash-table?"))); }

// An existing entry is updated in place (its position and the count stay);
// a new one goes to the front of its bucket's order.
Value bi_hash_table_set(Value args) {
  Value t = arg_table(args, "hash-table-set!");
  Value key = arg_pop(args, "hash-table-set!");
  Value val = arg_pop(args, "hash-table-set!");
  KeyInfo k = key_info(key);
  Value entry = find_item(t, false, k);
  if (entry != HT_INDEX_NONE) {
    set_cdr(entry, val);
    return VAL_VOID;
  }
  entry = make_pair(key, val);
  Value cell = make_pair(entry, VAL_NIL);
  Value& head = bucket_at(t, k.bucket);
  HtIndex* ix = index_of(t, false, false);
  Value flag = bucket_flag(head);
  if (read_backwards(flag)) {
    Value last = flag;
    if (ix)
      last = ix->tails[k.bucket];
    else
      while (is_pair(cdr(last))) last = cdr(last);
    set_cdr(last, cell);
    if (ix) {
      if (ix->linked) ht_link_set(ix, cell, last);
      ix->tails[k.bucket] = cell;
    }
  } else {
    Value next = flag ? cdr(flag) : head;
    set_cdr(cell, next);
    if (flag)
      set_cdr(flag, cell);
    else
      head = cell;
    if (ix) {
      if (ix->linked) {
        ht_link_set(ix, cell, flag);
        if (is_pair(next)) ht_link_set(ix, next, cell);
      }
      if (!is_pair(next)) ix->tails[k.bucket] = cell;
    }
  }
  table_count(t)++;
  if (ix) ht_index_add(ix, k.hash, k.slot_bucket(), entry, cell, k.vector);
  index_check(t, ix);
  return VAL_VOID;
}

Value bi_hash_table_ref(Value args) {
  Value t = arg_table(args, "hash-table-ref");
  Value key = arg_pop(args, "hash-table-ref");
  Value entry = find_item(t, false, key_info(key));
  if (entry == HT_INDEX_NONE) die_text_about(err_ht_missing, "the key", key);
  return cdr(entry);
}

Value bi_hash_table_ref_default(Value args) {
  Value t = arg_table(args, "hash-table-ref/default");
  Value key = arg_pop(args, "hash-table-ref/default");
  Value fallback = arg_pop(args, "hash-table-ref/default");
  Value entry = find_item(t, false, key_info(key));
  return entry == HT_INDEX_NONE ? fallback : cdr(entry);
}

// Every entry of the bucket whose key matches is taken out (normally one,
// but a key changed after it was stored can make two of a bucket match) and
// the bucket's order turns over, so the kept entries stand in reverse. The
// first delete in a bucket makes one of the cells it took out the bucket's
// flag cell. Nothing is allocated.
Value bi_hash_table_delete(Value args) {
  Value t = arg_table(args, "hash-table-delete!");
  Value key = arg_pop(args, "hash-table-delete!");
  KeyInfo k = key_info(key);
  Value& head = bucket_at(t, k.bucket);
  HtIndex* ix = index_of(t, false, true);
  uint64_t removed = 0;
  Value taken = 0;  // the last cell taken out
  if (ix && !ix->linked) {
    index_link(t, ix);
    if (ix->broken) {
      ht_index_drop(t);
      ix = nullptr;
    }
  }
  if (ix) {
    if (is_pair(first_item_cell(head, false))) stack_check("equal?");
    for (;;) {
      Value entry = HT_INDEX_NONE, cell = 0;
      ht_index_each(ix, k.hash, [&](const IndexSlot& s) {
        if (entry == HT_INDEX_NONE && slot_matches(s, k, false)) {
          entry = s.item;
          cell = s.cell;
        }
      });
      if (entry == HT_INDEX_NONE) break;
      unlink_indexed(ix, head, k.bucket, cell);
      ht_index_remove(ix, k.hash, entry, k.vector);
      removed++;
      taken = cell;
    }
  } else {
    Value flag = bucket_flag(head);
    Value* link = flag ? &untag(flag)[1] : &head;
    while (is_pair(*link)) {
      Value c = *link;
      if (same_key(car(car(c)), key)) {
        *link = cdr(c);
        removed++;
        taken = c;
      } else {
        link = &untag(c)[1];
      }
    }
  }
  if (!removed) return VAL_VOID;
  if (Value flag = bucket_flag(head)) {
    set_car(flag, car(flag) == VAL_TRUE ? VAL_FALSE : VAL_TRUE);
  } else {
    set_car(taken, VAL_TRUE);
    set_cdr(taken, head);
    if (ix) {
      if (is_pair(head))
        ht_link_set(ix, head, taken);
      else
        ix->tails[k.bucket] = taken;
    }
    head = taken;
  }
  table_count(t) -= removed;
  if (ix && table_count(t) < HT_INDEX_KEEP_KEYS)
    ht_index_drop(t);
  else
    index_check(t, ix);
  return VAL_VOID;
}

Value bi_hash_table_existsp(Value args) {
  Value t = arg_table(args, "hash-table-exists?");
  Value key = arg_pop(args, "hash-table-exists?");
  return make_bool(find_item(t, false, key_info(key)) != HT_INDEX_NONE);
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
  KeyInfo k = key_info(key);
  if (find_item(s, true, k) != HT_INDEX_NONE) return VAL_FALSE;
  Value cell = make_pair(key, bucket_at(s, k.bucket));
  bucket_at(s, k.bucket) = cell;
  table_count(s)++;
  HtIndex* ix = index_of(s, true, false);
  if (ix) ht_index_add(ix, k.hash, k.slot_bucket(), key, cell, k.vector);
  index_check(s, ix);
  return VAL_TRUE;
}

Value bi_hash_set_containsp(Value args) {
  Value s = arg_set(args, "hash-set-contains?");
  Value key = arg_pop(args, "hash-set-contains?");
  return make_bool(find_item(s, true, key_info(key)) != HT_INDEX_NONE);
}

Value bi_hash_set_size(Value args) {
  return make_int(static_cast<int64_t>(table_count(arg_set(args, "hash-set-size"))));
}

Value bi_hash_set_to_list(Value args) {
  return table_list(arg_set(args, "hash-set->list"), ListItem::SetKey);
}
