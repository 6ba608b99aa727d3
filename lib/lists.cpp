// Lists and the procedures that walk them. No builtin here changes a pair that
// existed before the call: results are built from fresh pairs, linked front to
// back through a tail that only this code can see. Every list under
// construction lives in local variables, where the collector's stack scan
// finds it across each allocation and each call of a procedure argument.
#include "lib/lists.h"

#include <vector>

#include "core/args.h"
#include "core/object.h"
#include "core/stack.h"
#include "eval/apply.h"
#include "lib/equality.h"

static Value reverse_list(Value list, const char* who) {
  Value acc = VAL_NIL;
  Value e, whole = list;
  while (list_step(list, e, who, whole)) acc = make_pair(e, acc);
  return acc;
}

Value bi_cons(Value args) {
  Value a = arg_pop(args, "cons");
  Value b = arg_pop(args, "cons");
  return make_pair(a, b);
}

Value bi_car(Value args) { return car(arg_pair(args, "car")); }
Value bi_cdr(Value args) { return cdr(arg_pair(args, "cdr")); }

Value bi_cadr(Value args) {
  Value rest = cdr(arg_pair(args, "cadr"));
  if (!is_pair(rest)) die_error_value("cadr", "not a pair", rest);
  return car(rest);
}

Value bi_list(Value args) { return args; }

Value bi_length(Value args) {
  Value list = arg_pop(args, "length");
  int64_t n = 0;
  Value e, slow = list, whole = list;
  while (list_step(list, e, "length", whole)) {
    if (++n % 2 == 0) slow = cdr(slow);
    if (list == slow) die_error("length", "circular list");
  }
  return make_int(n);
}

// A copy of the first list whose last cdr is the second argument, shared.
Value bi_append(Value args) {
  Value a = arg_pop(args, "append");
  Value b = arg_pop(args, "append");
  ListBuilder out;
  Value e, whole = a;
  while (list_step(a, e, "append", whole)) out.push(e);
  return out.finish(b);
}

Value bi_reverse(Value args) { return reverse_list(arg_pop(args, "reverse"), "reverse"); }

Value bi_map(Value args) {
  Value f = arg_pop(args, "map");
  Value list = arg_pop(args, "map"), whole = list;
  ListBuilder out;
  Value e;
  while (list_step(list, e, "map", whole)) out.push(apply_proc_raw(f, make_pair(e, VAL_NIL)));
  return out.head;
}

// Keeps the elements for which f gives anything but #f (the empty list keeps).
Value bi_filter(Value args) {
  Value f = arg_pop(args, "filter");
  Value list = arg_pop(args, "filter"), whole = list;
  ListBuilder out;
  Value e;
  while (list_step(list, e, "filter", whole))
    if (apply_proc_raw(f, make_pair(e, VAL_NIL)) != VAL_FALSE) out.push(e);
  return out.head;
}

// f receives the accumulator first and the element second.
Value bi_fold_left(Value args) {
  Value f = arg_pop(args, "fold-left");
  Value acc = arg_pop(args, "fold-left");
  Value list = arg_pop(args, "fold-left"), whole = list;
  Value e;
  while (list_step(list, e, "fold-left", whole)) {
    Value rest = make_pair(e, VAL_NIL);
    acc = apply_proc_raw(f, make_pair(acc, rest));
  }
  return acc;
}

Value bi_for_each(Value args) {
  Value f = arg_pop(args, "for-each");
  Value list = arg_pop(args, "for-each"), whole = list;
  Value e;
  while (list_step(list, e, "for-each", whole)) apply_proc_raw(f, make_pair(e, VAL_NIL));
  return VAL_VOID;
}

// The searches by identity behind member, assoc and their q and v forms:
// one pass along the list that reads each pair where it lies. The errors are
// those of list_step, and an element of an association list that is not a
// pair.
static Value find_tail_by_word(Value x, Value list, const char* who) {
  Value p = list;
  for (; is_pair(p); p = pair_cdr(p))
    if (pair_car(p) == x) return p;
  if (p != VAL_NIL) die_error_value(who, "not a proper list", list);
  return VAL_FALSE;
}

static Value find_entry_by_word(Value key, Value list, const char* who) {
  Value p = list;
  for (; is_pair(p); p = pair_cdr(p)) {
    Value e = pair_car(p);
    if (!is_pair(e)) die_error_value(who, "not a pair", e);
    if (pair_car(e) == key) return e;
  }
  if (p != VAL_NIL) die_error_value(who, "not a proper list", list);
  return VAL_FALSE;
}

// Whether an element is equal? to a key that is a pair, a string or a
// vector: only a value of the same tag can be. (The stack check is the one
// deep_equal would have made.)
static bool same_tag_equal(Value e, Value key) {
  if (tag_of(e) != tag_of(key)) {
    stack_check("equal?");
    return false;
  }
  return deep_equal(e, key) == VAL_TRUE;
}

// The first tail of the list whose car is equal? to x. A key that is equal?
// only to itself is looked for by its word, as memq does; otherwise only an
// element of the key's own tag can be equal? to it.
Value bi_member(Value args) {
  Value x = arg_pop(args, "member");
  Value list = arg_pop(args, "member");
  if (equal_is_identity(x)) return find_tail_by_word(x, list, "member");
  Value tail = list, e, whole = list;
  while (list_step(list, e, "member", whole)) {
    if (e == x || same_tag_equal(e, x)) return tail;
    tail = list;
  }
  return VAL_FALSE;
}

// Element k of the list, counted from 0. An index the list does not reach
// names the index; a list that ends in something else names the list.
Value bi_list_ref(Value args) {
  Value list = arg_list(args, "list-ref");
  int64_t k = arg_int(args, "list-ref");
  Value p = list;
  for (int64_t i = 0; k >= 0 && is_pair(p); i++, p = cdr(p))
    if (i == k) return car(p);
  if (p == VAL_NIL || k < 0) die_error_value("list-ref", "index out of range", make_int(k));
  die_error_value("list-ref", "not a proper list", list);
}

// The first element of the list of pairs whose car is equal? to the key.
Value bi_assoc(Value args) {
  Value key = arg_pop(args, "assoc");
  Value list = arg_pop(args, "assoc");
  if (equal_is_identity(key)) return find_entry_by_word(key, list, "assoc");
  Value e, whole = list;
  while (list_step(list, e, "assoc", whole)) {
    if (!is_pair(e)) die_error_value("assoc", "not a pair", e);
    if (car(e) == key || same_tag_equal(car(e), key)) return e;
  }
  return VAL_FALSE;
}

// memq, memv, assq and assv compare by identity. With integers held in the
// value word, eqv? is eq?, so the v forms are the q forms under their own
// names.
static Value member_by_identity(Value args, const char* name) {
  Value x = arg_pop(args, name);
  return find_tail_by_word(x, arg_pop(args, name), name);
}

static Value assoc_by_identity(Value args, const char* name) {
  Value key = arg_pop(args, name);
  return find_entry_by_word(key, arg_pop(args, name), name);
}

Value bi_memq(Value args) { return member_by_identity(args, "memq"); }
Value bi_assq(Value args) { return assoc_by_identity(args, "assq"); }
Value bi_memv(Value args) { return member_by_identity(args, "memv"); }
Value bi_assv(Value args) { return assoc_by_identity(args, "assv"); }

// Bottom-up merge sort of keys[0, n), using scratch of the same size. On a tie
// the element from the later run goes first, so equal elements come out in
// the reverse of their input order, as inserting the elements one by one from
// the last to the first (each behind the equal ones already placed) leaves them.
static void merge_sort(int64_t* keys, int64_t* scratch, size_t n) {
  int64_t* from = keys;
  int64_t* to = scratch;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = mid + width < n ? mid + width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = from[j] <= from[i] ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    int64_t* t = from;
    from = to;
    to = t;
  }
  if (from != keys)
    for (size_t i = 0; i < n; i++) keys[i] = from[i];
}

// With an ordering procedure: a stable merge sort of the elements by it
// (sort_by, below). Without one, the elements are fixnums, so the side arrays
// hold no heap values and the collector need not see them; the result is
// built from fresh pairs.
static Value sort_by(Value list, Value less);

Value bi_sort(Value args) {
  Value list = arg_pop(args, "sort"), whole = list;
  if (is_pair(args)) return sort_by(list, arg_procedure(args, "sort"));
  std::vector<int64_t> keys;
  Value e;
  while (list_step(list, e, "sort", whole)) {
    if (!is_int(e)) die_error_value("sort", "not an integer", e);
    keys.push_back(int_of(e));
  }
  std::vector<int64_t> scratch(keys.size());
  merge_sort(keys.data(), scratch.data(), keys.size());
  Value out = VAL_NIL;
  for (size_t i = keys.size(); i-- > 0;) out = make_pair(make_int(keys[i]), out);
  return out;
}

// ---------------------------------------------------------------------------
// list-tail, iota, fold-right and the ordering of sort.

// The list after its first k pairs.
Value bi_list_tail(Value args) {
  Value list = arg_pop(args, "list-tail");
  int64_t k = arg_int(args, "list-tail");
  if (k < 0) die_error_value("list-tail", "index out of range", make_int(k));
  Value p = list;
  for (int64_t i = 0; i < k; i++) {
    if (!is_pair(p)) {
      if (p == VAL_NIL) die_error_value("list-tail", "index out of range", make_int(k));
      die_error_value("list-tail", "not a proper list", list);
    }
    p = cdr(p);
  }
  return p;
}

// count integers from start (0) by step (1), wrapping as arithmetic does.
Value bi_iota(Value args) {
  int64_t count = arg_int(args, "iota");
  if (count < 0) die_error_value("iota", "negative count", make_int(count));
  int64_t start = is_pair(args) ? arg_int(args, "iota") : 0;
  int64_t step = is_pair(args) ? arg_int(args, "iota") : 1;
  Value out = VAL_NIL;
  uint64_t last = static_cast<uint64_t>(start) + static_cast<uint64_t>(step) * (count - 1);
  for (int64_t i = count; i-- > 0; last -= static_cast<uint64_t>(step))
    out = make_pair(make_int(static_cast<int64_t>(last)), out);
  return out;
}

// f receives the element first and the accumulator second, from the last
// element to the first; the list is walked once reversed into fresh pairs.
Value bi_fold_right(Value args) {
  Value f = arg_pop(args, "fold-right");
  Value acc = arg_pop(args, "fold-right");
  Value reversed = reverse_list(arg_pop(args, "fold-right"), "fold-right");
  for (; is_pair(reversed); reversed = cdr(reversed)) {
    Value rest = make_pair(acc, VAL_NIL);
    acc = apply_proc_raw(f, make_pair(car(reversed), rest));
  }
  return acc;
}

// The calls of a sort's ordering procedure: true when it puts b before a.
// Each call gets the two-element list (b a); one list serves every call
// when the procedure cannot keep it, which halves what a sort allocates.
namespace {
class Ordering {
 public:
  explicit Ordering(Value less)
      : less_(less), args_(apply_may_keep_args(less) ? VAL_NIL : two_args(VAL_NIL, VAL_NIL)) {}

  bool before(Value b, Value a) {
    Value args = args_;
    if (args == VAL_NIL) {
      args = two_args(b, a);
    } else {
      set_car(args, b);
      set_car(cdr(args), a);
    }
    return is_truthy(apply_proc_raw(less_, args));
  }

 private:
  static Value two_args(Value b, Value a) { return make_pair(b, make_pair(a, VAL_NIL)); }
  Value less_;
  volatile Value args_;  // in this frame, where the collector sees it
};
}  // namespace

// Bottom-up merge sort of the elements; on a tie the element of the earlier
// run goes first, so equal elements keep their order. The elements and the
// scratch space are two vectors on the heap, kept in this frame (volatile), so
// that the collector sees them through every call of `less`, and nothing is
// left behind outside the heap if a call never returns.
static Value sort_by(Value list, Value less) {
  uint64_t n = 0;
  Value e, rest = list;
  while (list_step(rest, e, "sort", list)) n++;
  Ordering order(less);
  volatile Value items = make_vector(n, VAL_NIL);
  volatile Value scratch = make_vector(n, VAL_NIL);
  Value* from = vec_items(items);
  Value* to = vec_items(scratch);
  n = 0;
  for (rest = list; is_pair(rest); rest = cdr(rest)) from[n++] = car(rest);
  for (uint64_t width = 1; width < n; width *= 2) {
    for (uint64_t lo = 0; lo < n; lo += 2 * width) {
      uint64_t mid = lo + width < n ? lo + width : n;
      uint64_t hi = mid + width < n ? mid + width : n;
      uint64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = order.before(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    Value* t = from;
    from = to;
    to = t;
  }
  Value out = VAL_NIL;
  for (uint64_t i = n; i-- > 0;) out = make_pair(from[i], out);
  return out;
}
