// Text portals: the global bindings to data written as a text of records
// behind a header line, and brought back by portal-resume.
//
// The file (version 2):
//
//   ;; vesker-portal v2
//   (object 0 (vector 1 (ref 0)))          one line per object met twice
//   (define self (ref 0))                  one line per binding in force
//   (define n 42)
//   (define l (quote (1 "two" three)))
//   ;; end 97 5be4f6c2a8d0e713             bytes before this line, checksum
//
// Every line is a datum the reader reads, but no line is evaluated: resuming
// reads the records and builds what they describe itself, so no binding the
// program has made (a variable named `list` or `vector`) takes part. A value
// is one of these expressions:
//
//   42  #t  #f  ()  "text"     itself (a string of at most 4080 bytes)
//   (quote DATUM)              the datum as read: data whose printed form reads back
//   (void)                     the void value
//   (symbol "name")            the symbol of that name (one the reader would split)
//   (string "piece" ...)       a string of the pieces joined
//   (list E ...)  (list* E ... TAIL)  (cons E E)  (vector E ...)
//   (table ENTRY ...)          a hash table; each entry is an expression of a pair
//   (set KEY ...)              a hash set
//   (ref N)                    the object of record N
//
// An object reachable from more than one place (two globals, a shared
// tail, a cycle) is written once as a record `(object N CONSTRUCTOR)` and
// named by `(ref N)` everywhere else, so it comes back as one object with
// all its aliases, and the file grows with the data, not with the paths
// through it. Structure nested too deep for one line is cut into records
// the same way. Resuming first makes every recorded object (empty, but of
// its kind and size), then fills them (tables last, once the keys of their
// recorded entries are in place), so records may name each other in any
// order. Table entries go straight to the bucket of their key, so two
// entries whose keys are `equal?` (pairs that hashed by address) both come
// back.
//
// The end line makes a cut or damaged file recognisable: resuming reads the
// whole file, checks the end line and the checksum, reads every record and
// checks its shape, and changes nothing unless all of that holds.
//
// Left out, as before: bindings of procedures, builtins, ports and the
// end-of-file object, and of data that holds one. Version 1 files (define
// forms loaded as source) are still resumed as they always were.
#ifdef GC_NAIVE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/args.h"
#include "core/env.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
// Up to the evaluator: the number of the eval builtin, whose calls the resume
// recognises.
#include "eval/registry.h"
#include "gc/portal.h"
#include "io/file_replace.h"
#include "io/port.h"
#include "io/reader.h"
// From the library: the tables that a portal rebuilds are made by its
// constructor and filled by its bucket hash.
#include "lib/hashtable.h"
#include "lib/hashtable_index.h"

static constexpr char s_portal_v1[] = ";; vesker-portal v1\n";
static constexpr char s_portal_v2[] = ";; vesker-portal v2\n";
static constexpr size_t PORTAL_V1_LEN = sizeof(s_portal_v1) - 1;
static constexpr size_t PORTAL_HEADER_LEN = sizeof(s_portal_v2) - 1;
static_assert(PORTAL_V1_LEN == 20 && PORTAL_HEADER_LEN == 20);
static constexpr char s_portal_end[] = ";; end ";

// Writes the end line of a text whose first `count` bytes have the checksum
// `sum` into `out`; gives its length.
static uint64_t end_line(char (&out)[64], uint64_t count, uint64_t sum) {
  int n = snprintf(out, sizeof(out), "%s%llu %016llx\n", s_portal_end,
                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(sum));
  return static_cast<uint64_t>(n);
}
static constexpr char s_image_magic[] = "VESKERB";  // every version of the lite build's images
static constexpr int PORTAL_PEEK = 32;                      // bytes read to check a header
static constexpr uint64_t LITERAL_MAX = READER_STRING_MAX;  // longest string literal read
static constexpr uint64_t STRING_PIECE = 4000;              // bytes per piece of a longer string
static constexpr uint64_t SYMBOL_READ_MAX = READER_SYMBOL_CUT;  // longest symbol token read
static constexpr uint32_t INLINE_DEPTH_MAX = 200;  // nesting within one line; deeper is a record
static constexpr size_t OUT_CHUNK = 1 << 16;        // bytes written at a time

// True when the reader of every build gives back this very symbol for its
// printed name, inside a list: no byte that ends or splits a token, no
// prefix that makes it a number, a quotation (the backquote and comma
// included, which vesker-full reads as such), a # form or the dot of a
// dotted pair, and no more bytes than the reader keeps in one token.
static bool symbol_reads_back(Value sym) {
  uint64_t len = sym_len(sym);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(sym_name(sym));
  if (len == 0 || len > SYMBOL_READ_MAX) return false;
  for (uint64_t i = 0; i < len; i++) {
    uint8_t c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == ';' ||
        c == '"')
      return false;
  }
  uint8_t c0 = s[0];
  if (c0 == '\'' || c0 == '#' || c0 == '`' || c0 == ',') return false;
  if (len == 1 && c0 == '.') return false;
  if (c0 == '-') return len == 1 || s[1] < '0' || s[1] > '9';
  if (c0 >= '0' && c0 <= '9') {
    uint64_t i = 0;
    while (i < len && s[i] >= '0' && s[i] <= '9') i++;
    if (i == len) return false;
    uint8_t c = s[i];
    return c > 0x20 && c < 0x80 && c != '\'';
  }
  return true;
}

// Objects with an identity of their own that a portal keeps: everything on
// the heap but symbols (one per name), procedures, error objects and string ports.
static bool is_saved_object(Value v) {
  return is_pair(v) || is_string(v) ||
         (is_tagged_vector(v) && !is_error_object(v) && !is_string_port(v));
}

// Values that make a binding unsaveable wherever they sit inside it: an
// error object tells of a moment of the run that made it, a port of a
// descriptor or string port of that run.
static bool is_unsaveable(Value v) {
  return is_procedure(v) || is_port(v) || v == VAL_EOF || is_error_object(v);
}

// The items a table or set holds, in the order that rebuilds it: buckets
// from 63 down, each from the end of its order to its front, so that
// putting each at the head of its bucket gives back the same order.
static void table_items(Value t, std::vector<Value>& items) {
  items.clear();
  for (uint64_t b = HT_NBUCKETS; b-- > 0;) {
    size_t from = items.size();
    ht_bucket_items(t, b, items);
    std::reverse(items.begin() + static_cast<ptrdiff_t>(from), items.end());
  }
}

namespace {

// Object -> index, open addressing (0 is never an object).
class ObjectIndex {
 public:
  void clear() {
    slots_.assign(1024, Slot{});
    count_ = 0;
  }
  // The index of v, or -1.
  int64_t find(Value v) const {
    for (size_t i = hash(v);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == v) return slots_[i].index;
      if (slots_[i].key == 0) return -1;
    }
  }
  void insert(Value v, uint32_t index) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    size_t i = hash(v);
    while (slots_[i].key != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {v, index};
    count_++;
  }

 private:
  struct Slot {
    Value key = 0;
    uint32_t index = 0;
  };
  size_t hash(Value v) const {
    return static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> 17) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, Slot{});
    count_ = 0;
    for (const Slot& s : old)
      if (s.key) insert(s.key, s.index);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// What a save writes, worked out before the first byte: the bindings, every
// object they reach (numbered in the order met), which objects get a record
// of their own, and which print as data that reads back.
class SavePlan {
 public:
  struct Binding {
    Value sym, val;
  };
  std::vector<Binding> bindings;  // the bindings written, newest first
  std::vector<Value> records;     // by record number: the object

  void make();
  // Gives back the memory of the plan.
  void release() { *this = SavePlan(); }
  // The record number of v + 1, or 0 when v is written where it stands.
  uint32_t label(Value v) const {
    int64_t i = is_saved_object(v) ? index_.find(v) : -1;
    return i >= 0 ? label_[static_cast<size_t>(i)] : 0;
  }
  // True when v, written where it stands, prints as data that reads back.
  bool plain(Value v) const {
    if (!is_saved_object(v)) return atom_plain(v);
    int64_t i = index_.find(v);
    return label_[static_cast<size_t>(i)] == 0 && plain_[static_cast<size_t>(i)];
  }

 private:
  static bool atom_plain(Value v) {
    return !is_sym(v) ? v != VAL_VOID : symbol_reads_back(v);
  }
  uint32_t add(Value v);
  uint32_t id(Value v) const { return static_cast<uint32_t>(index_.find(v)); }
  template <typename F>
  static void each_child(Value v, F&& f);
  void number_objects();
  void drop_unsaveable();
  void label_shared();
  void cut_deep_lines();
  void find_plain();

  ObjectIndex index_;
  std::vector<Value> objects_;                      // by index
  std::vector<uint32_t> kid_from_, kid_end_, kids_;  // the objects inside each object
  std::vector<uint8_t> bad_;                        // by index: reaches a procedure or port
  std::vector<uint32_t> label_;                     // by index: record number + 1, or 0
  std::vector<uint8_t> plain_;                      // by index, for unlabelled objects
  std::vector<uint32_t> starts_;  // unlabelled objects that begin an expression, outer first
};

uint32_t SavePlan::add(Value v) {
  uint32_t i = static_cast<uint32_t>(objects_.size());
  index_.insert(v, i);
  objects_.push_back(v);
  kid_from_.push_back(0);
  kid_end_.push_back(0);
  bad_.push_back(0);
  return i;
}

// Calls f on each value directly inside object v: a pair's car and cdr, a
// vector's items, a table's entry pairs or a set's keys.
template <typename F>
void SavePlan::each_child(Value v, F&& f) {
  if (is_pair(v)) {
    f(car(v));
    f(cdr(v));
  } else if (is_vector(v)) {
    for (uint64_t i = 0, n = vec_count(v); i < n; i++) f(vec_items(v)[i]);
  } else if (is_tagged_vector(v)) {
    std::vector<Value> items;
    for (uint64_t b = 0; b < HT_NBUCKETS; b++) ht_bucket_items(v, b, items);
    for (Value item : items) f(item);
  }
}

void SavePlan::make() {
  bindings.clear();
  records.clear();
  index_.clear();
  objects_.clear();
  kid_from_.clear();
  kid_end_.clear();
  kids_.clear();
  bad_.clear();
  label_.clear();
  plain_.clear();
  starts_.clear();
  // The bindings in force: the newest node of each name.
  std::unordered_set<Value> seen;
  for (EnvNode* n = global_env; n; n = n->next)
    if (seen.insert(n->sym).second && !is_unsaveable(n->val)) bindings.push_back({n->sym, n->val});
  number_objects();
  drop_unsaveable();
  label_shared();
  cut_deep_lines();
  find_plain();
}

// Numbers every object the bindings reach and notes the objects inside each.
void SavePlan::number_objects() {
  std::vector<uint32_t> todo;
  for (const Binding& b : bindings) {
    if (!is_saved_object(b.val) || index_.find(b.val) >= 0) continue;
    todo.push_back(add(b.val));
    while (!todo.empty()) {
      uint32_t i = todo.back();
      todo.pop_back();
      kid_from_[i] = static_cast<uint32_t>(kids_.size());
      each_child(objects_[i], [&](Value c) {
        if (is_unsaveable(c)) bad_[i] = 1;
        if (!is_saved_object(c)) return;
        int64_t k = index_.find(c);
        if (k < 0) {
          k = add(c);
          todo.push_back(static_cast<uint32_t>(k));
        }
        kids_.push_back(static_cast<uint32_t>(k));
      });
      kid_end_[i] = static_cast<uint32_t>(kids_.size());
    }
  }
}

// An object that reaches a procedure or a port, through any path, cannot be
// written; neither can a binding to one.
void SavePlan::drop_unsaveable() {
  size_t n = objects_.size();
  std::vector<uint32_t> todo;
  for (size_t i = 0; i < n; i++)
    if (bad_[i]) todo.push_back(static_cast<uint32_t>(i));
  if (todo.empty()) return;
  std::vector<uint32_t> rev_from(n + 1, 0), rev(kids_.size());
  for (uint32_t k : kids_) rev_from[k + 1]++;
  for (size_t i = 0; i < n; i++) rev_from[i + 1] += rev_from[i];
  std::vector<uint32_t> fill(rev_from.begin(), rev_from.end() - 1);
  for (size_t i = 0; i < n; i++)
    for (uint32_t k = kid_from_[i]; k < kid_end_[i]; k++)
      rev[fill[kids_[k]]++] = static_cast<uint32_t>(i);
  while (!todo.empty()) {
    uint32_t i = todo.back();
    todo.pop_back();
    for (uint32_t r = rev_from[i]; r < rev_from[i + 1]; r++)
      if (!bad_[rev[r]]) {
        bad_[rev[r]] = 1;
        todo.push_back(rev[r]);
      }
  }
  std::vector<Binding> kept;
  for (const Binding& b : bindings)
    if (!is_saved_object(b.val) || !bad_[id(b.val)]) kept.push_back(b);
  bindings.swap(kept);
}

// An object met more than once from the bindings written (a second binding,
// a shared tail, a cycle) gets a record; each cycle holds one such object.
void SavePlan::label_shared() {
  size_t n = objects_.size();
  std::vector<uint32_t> refs(n, 0);
  std::vector<uint8_t> seen(n, 0);
  std::vector<uint32_t> todo;
  for (const Binding& b : bindings) {
    if (!is_saved_object(b.val)) continue;
    uint32_t r = id(b.val);
    refs[r]++;
    if (seen[r]) continue;
    seen[r] = 1;
    todo.push_back(r);
    while (!todo.empty()) {
      uint32_t i = todo.back();
      todo.pop_back();
      for (uint32_t k = kid_from_[i]; k < kid_end_[i]; k++) {
        uint32_t c = kids_[k];
        refs[c]++;
        if (!seen[c]) {
          seen[c] = 1;
          todo.push_back(c);
        }
      }
    }
  }
  label_.assign(n, 0);
  for (size_t i = 0; i < n; i++)
    if (refs[i] >= 2) {
      records.push_back(objects_[i]);
      label_[i] = static_cast<uint32_t>(records.size());
    }
}

// Walks each line's expression as it will be written, outer objects first:
// a list's pairs stay at one depth, anything else inside an object one
// deeper. An object deeper than INLINE_DEPTH_MAX gets a record of its own,
// so that neither writing nor reading a line nests without bound.
void SavePlan::cut_deep_lines() {
  struct Item {
    Value v;
    uint32_t depth;
  };
  std::vector<Item> todo;
  auto inside = [&](Value c, uint32_t depth) {
    if (!is_saved_object(c)) return;
    uint32_t i = id(c);
    if (label_[i]) return;
    if (depth > INLINE_DEPTH_MAX) {
      records.push_back(c);
      label_[i] = static_cast<uint32_t>(records.size());
      return;
    }
    todo.push_back({c, depth});
  };
  auto walk = [&]() {
    while (!todo.empty()) {
      Item item = todo.back();
      todo.pop_back();
      Value v = item.v;
      starts_.push_back(id(v));
      if (is_pair(v)) {
        for (;;) {
          inside(car(v), item.depth + 1);
          v = cdr(v);
          if (!is_pair(v) || label_[id(v)]) break;
        }
        inside(v, item.depth + 1);
      } else {
        each_child(v, [&](Value c) { inside(c, item.depth + 1); });
      }
    }
  };
  for (const Binding& b : bindings) {
    inside(b.val, 0);
    walk();
  }
  // A record's constructor takes its parts one deeper, a pair's cdr too.
  for (size_t r = 0; r < records.size(); r++) {
    each_child(records[r], [&](Value c) { inside(c, 1); });
    walk();
  }
}

// Decides, innermost first, which expressions print as data: no record,
// table, set, void, long string or symbol that does not read back inside.
void SavePlan::find_plain() {
  plain_.assign(objects_.size(), 0);
  for (size_t k = starts_.size(); k-- > 0;) {
    uint32_t i = starts_[k];
    Value v = objects_[i];
    bool ok = true;
    if (is_string(v)) {
      ok = str_len(v) <= LITERAL_MAX;
    } else if (is_pair(v)) {
      for (;;) {
        ok = ok && plain(car(v));
        v = cdr(v);
        if (!is_pair(v) || label_[id(v)]) break;
      }
      ok = ok && plain(v);
    } else if (is_vector(v)) {
      for (uint64_t j = 0, n = vec_count(v); j < n && ok; j++) ok = plain(vec_items(v)[j]);
    } else {
      ok = false;  // tables and sets have no printed form that reads back
    }
    plain_[i] = ok;
  }
}

// The file being written: its bytes go out in chunks, every write checked,
// and the checksum follows them.
class PortalOut {
 public:
  explicit PortalOut(FileReplace& file) : file_(file) {}
  void text(const char* s, size_t n) {
    buf_.append(s, n);
    if (buf_.size() >= OUT_CHUNK) flush();
  }
  template <size_t N>
  void text(const char (&s)[N]) {
    text(s, N - 1);
  }
  void number(int64_t n) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof(b), n);
    text(b, static_cast<size_t>(r.ptr - b));
  }
  void flush() {
    sum_.add(buf_.data(), buf_.size());
    total_ += buf_.size();
    file_.write(buf_.data(), buf_.size());
    buf_.clear();
  }
  // The end line: the count of bytes before it and their checksum.
  void finish() {
    flush();
    char line[64];
    file_.write(line, end_line(line, total_, sum_.value()));
  }

 private:
  FileReplace& file_;
  std::string buf_;
  PortalChecksum sum_;
  uint64_t total_ = 0;
};

class PortalWriter {
 public:
  PortalWriter(const SavePlan& plan, PortalOut& out) : plan_(plan), out_(out) {}

  void write_file() {
    out_.text(s_portal_v2);
    for (size_t r = 0; r < plan_.records.size(); r++) {
      out_.text("(object ");
      out_.number(static_cast<int64_t>(r));
      out_.text(" ");
      constructor(plan_.records[r]);
      out_.text(")\n");
    }
    for (const SavePlan::Binding& b : plan_.bindings) {
      out_.text("(define ");
      if (symbol_reads_back(b.sym))
        out_.text(sym_name(b.sym), sym_len(b.sym));
      else
        symbol_expr(b.sym);
      out_.text(" ");
      expr(b.val);
      out_.text(")\n");
    }
    out_.finish();
  }

 private:
  void string_literal(const char* b, uint64_t n) {
    uint64_t from = 0;
    out_.text("\"");
    for (uint64_t i = 0; i < n; i++) {
      if (b[i] != '"' && b[i] != '\\') continue;
      if (i > from) out_.text(b + from, i - from);
      out_.text(b[i] == '"' ? "\\\"" : "\\\\", 2);
      from = i + 1;
    }
    if (n > from) out_.text(b + from, n - from);
    out_.text("\"");
  }
  void symbol_expr(Value sym) {
    out_.text("(symbol ");
    string_literal(sym_name(sym), sym_len(sym));
    out_.text(")");
  }
  void string_pieces(Value s) {
    out_.text("(string");
    const char* b = str_bytes(s);
    uint64_t n = str_len(s);
    for (uint64_t at = 0; at < n; at += STRING_PIECE) {
      out_.text(" ");
      string_literal(b + at, n - at < STRING_PIECE ? n - at : STRING_PIECE);
    }
    out_.text(")");
  }

  // Data whose printed form reads back (plan_.plain).
  void datum(Value v) {
    if (is_int(v)) {
      out_.number(int_of(v));
    } else if (v == VAL_TRUE) {
      out_.text("#t");
    } else if (v == VAL_FALSE) {
      out_.text("#f");
    } else if (v == VAL_NIL) {
      out_.text("()");
    } else if (is_sym(v)) {
      out_.text(sym_name(v), sym_len(v));
    } else if (is_string(v)) {
      string_literal(str_bytes(v), str_len(v));
    } else if (is_pair(v)) {
      out_.text("(");
      datum(car(v));
      for (v = cdr(v); is_pair(v); v = cdr(v)) {
        out_.text(" ");
        datum(car(v));
      }
      if (v != VAL_NIL) {
        out_.text(" . ");
        datum(v);
      }
      out_.text(")");
    } else {
      out_.text("#(");
      for (uint64_t i = 0, n = vec_count(v); i < n; i++) {
        if (i) out_.text(" ");
        datum(vec_items(v)[i]);
      }
      out_.text(")");
    }
  }

  // An expression of the value v, written where it stands.
  void expr(Value v) {
    if (is_int(v) || v == VAL_TRUE || v == VAL_FALSE || v == VAL_NIL) {
      datum(v);
    } else if (v == VAL_VOID) {
      out_.text("(void)");
    } else if (is_sym(v)) {
      if (!symbol_reads_back(v)) {
        symbol_expr(v);
        return;
      }
      out_.text("(quote ");
      datum(v);
      out_.text(")");
    } else if (uint32_t r = plan_.label(v)) {
      out_.text("(ref ");
      out_.number(r - 1);
      out_.text(")");
    } else if (is_string(v)) {
      if (str_len(v) <= LITERAL_MAX)
        datum(v);
      else
        string_pieces(v);
    } else if (plan_.plain(v)) {
      out_.text("(quote ");
      datum(v);
      out_.text(")");
    } else if (is_pair(v)) {
      Value tail = cdr(v);
      while (is_pair(tail) && !plan_.label(tail)) tail = cdr(tail);
      if (tail == VAL_NIL)
        out_.text("(list");
      else
        out_.text("(list*");
      for (;;) {
        out_.text(" ");
        expr(car(v));
        v = cdr(v);
        if (v == tail) break;
      }
      if (tail != VAL_NIL) {
        out_.text(" ");
        expr(tail);
      }
      out_.text(")");
    } else {
      constructor(v);
    }
  }

  // The expression that makes this object itself: the form of a record.
  void constructor(Value v) {
    if (is_pair(v)) {
      out_.text("(cons ");
      expr(car(v));
      out_.text(" ");
      expr(cdr(v));
      out_.text(")");
    } else if (is_string(v)) {
      string_pieces(v);
    } else if (is_vector(v)) {
      out_.text("(vector");
      for (uint64_t i = 0, n = vec_count(v); i < n; i++) {
        out_.text(" ");
        expr(vec_items(v)[i]);
      }
      out_.text(")");
    } else {
      if (is_hash_table(v))
        out_.text("(table");
      else
        out_.text("(set");
      std::vector<Value> items;
      table_items(v, items);
      for (Value item : items) {
        out_.text(" ");
        expr(item);
      }
      out_.text(")");
    }
  }

  const SavePlan& plan_;
  PortalOut& out_;
};

SavePlan save_plan;

}  // namespace

// The portal being written, so that an evaluation abandoned in the middle
// of a save can remove its temporary file.
static FileReplace* portal_save_file;

void portal_abandon_save() {
  if (portal_save_file) portal_save_file->abandon();
  portal_save_file = nullptr;
}

// Nothing here allocates on the heap, so the data stays as it is while the
// plan is made and written.
Value bi_portal_save(Value args) {
  char name[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "portal-save"), name)) return VAL_FALSE;
  FileReplace file;
  if (!file.begin(name, FileReplace::WHOLE)) return VAL_FALSE;
  portal_save_file = &file;
  save_plan.make();
  PortalOut out(file);
  PortalWriter(save_plan, out).write_file();
  save_plan.release();
  portal_save_file = nullptr;
  return file.commit() ? VAL_VOID : VAL_FALSE;
}

// Version 1 files are loaded as source. Such a file holds every binding of
// each name, the newest first; resuming makes only the first binding of each
// name, since the older ones, evaluated after it, would otherwise take its
// place. The names are those of (define NAME ...) and of the eval form
// written for a name that does not read back.
static std::unordered_set<std::string> resumed_names;

// The name a version 1 line defines, or false when it is no line of that shape.
static bool portal_line_name(Value datum, std::string& name) {
  if (!is_pair(datum) || !is_pair(cdr(datum))) return false;
  Value head = car(datum), target = car(cdr(datum));
  if (head == sym_define_val && is_sym(target)) {
    name.assign(sym_name(target), sym_len(target));
    return true;
  }
  // (eval (list (quote define) (string->symbol "NAME") VALUE))
  if (!is_sym(head)) return false;
  EnvNode* binding = env_binding(head, global_env);
  if (!binding || binding->val != make_builtin(BI_EVAL)) return false;
  if (!is_pair(target) || !is_pair(cdr(target)) || !is_pair(cdr(cdr(target)))) return false;
  Value made = car(cdr(cdr(target)));
  if (!is_pair(made) || !is_pair(cdr(made)) || !is_string(car(cdr(made)))) return false;
  Value str = car(cdr(made));
  name.assign(str_bytes(str), str_len(str));
  return true;
}

static bool first_binding_of_name(Value datum) {
  std::string name;
  if (!portal_line_name(datum, name)) return true;
  return resumed_names.insert(std::move(name)).second;
}

static Value resume_v1(Value args) {
  ht_index_drop_all();
  resumed_names.clear();
  // A version 1 file has no end record: one cut inside a datum is refused
  // there, with #f, though the lines before it are already resumed.
  Value result = load_file(args, first_binding_of_name, true);
  resumed_names.clear();
  return result;
}

namespace {

// Reads a version 2 portal's records and builds what they describe. Every
// record is checked before anything is made; only then are the recorded
// objects made, filled, and the bindings defined.
class PortalLoader {
 public:
  PortalLoader() {
    static constexpr const char* names[] = {"object", "define", "quote", "void", "symbol",
                                            "string", "list",   "list*", "cons", "vector",
                                            "table",  "set",    "ref"};
    for (int i = 0; i < HEAD_COUNT; i++) heads_[i] = intern_cstr(names[i]);
  }

  // True when the data read (a list of records) is a whole portal.
  bool check(Value forms) {
    records_.clear();
    defines_.clear();
    for (Value f = forms; is_pair(f); f = cdr(f)) {
      Value form = car(f);
      int64_t n = length(form);
      if (n != 3) return false;
      Value head = car(form), a = car(cdr(form)), b = car(cdr(cdr(form)));
      if (head == heads_[OBJECT]) {
        if (!is_int(a) || int_of(a) != static_cast<int64_t>(records_.size())) return false;
        int h = head_of(b);
        if (h != CONS && h != VECTOR && h != STRING && h != TABLE && h != SET) return false;
        records_.push_back(b);
      } else if (head == heads_[DEFINE]) {
        if (!is_sym(a) && !(head_of(a) == SYMBOL && expr_ok(a))) return false;
        defines_.push_back(form);
      } else {
        return false;
      }
    }
    for (Value r : records_)
      if (!expr_ok(r)) return false;
    for (Value d : defines_)
      if (!expr_ok(car(cdr(cdr(d))))) return false;
    return true;
  }

  // Makes the objects and the bindings (after check). `objects` and
  // `values` are vectors of the sizes records() and defines(), held where
  // the collector sees them.
  void build(Value objects, Value values) {
    objects_ = objects;
    for (size_t r = 0; r < records_.size(); r++) vec_items(objects_)[r] = make_shell(records_[r]);
    for (size_t r = 0; r < records_.size(); r++) fill(vec_items(objects_)[r], records_[r]);
    std::vector<Value> names;
    for (size_t d = 0; d < defines_.size(); d++) {
      Value target = car(cdr(defines_[d]));
      names.push_back(is_sym(target) ? target : build_expr(target));
      Value v = build_expr(car(cdr(cdr(defines_[d]))));
      vec_items(values)[d] = v;
    }
    // Tables are filled last, once every recorded pair holds its parts: an
    // entry's bucket follows from its key, and a recorded entry's key is set
    // only when that record is filled. The tables made meanwhile are already
    // held by what contains them.
    for (size_t i = 0; i < pending_.size(); i++) {
      Pending p = pending_[i];
      fill_table(p.table, p.items);
    }
    pending_.clear();
    // Defined oldest first, so that the chain stands as it stood when saved;
    // a name given twice keeps its first (newest) line.
    std::unordered_set<Value> first;
    std::vector<uint8_t> keep(names.size(), 0);
    for (size_t d = 0; d < names.size(); d++) keep[d] = first.insert(names[d]).second;
    for (size_t d = names.size(); d-- > 0;)
      if (keep[d]) env_define_global(names[d], vec_items(values)[d]);
  }

  size_t records() const { return records_.size(); }
  size_t defines() const { return defines_.size(); }

 private:
  enum Head {
    OBJECT, DEFINE, QUOTE, VOID, SYMBOL, STRING, LIST, LIST_STAR, CONS, VECTOR, TABLE, SET, REF,
    HEAD_COUNT, NONE = -1
  };

  // The length of a proper list, or -1.
  static int64_t length(Value l) {
    int64_t n = 0;
    for (; is_pair(l); l = cdr(l)) n++;
    return l == VAL_NIL ? n : -1;
  }
  int head_of(Value e) const {
    if (!is_pair(e) || !is_sym(car(e))) return NONE;
    for (int i = 0; i < HEAD_COUNT; i++)
      if (car(e) == heads_[i]) return i;
    return NONE;
  }

  bool expr_ok(Value e) {
    stack_check("portal-resume");
    if (is_int(e) || e == VAL_TRUE || e == VAL_FALSE || e == VAL_NIL || is_string(e)) return true;
    int h = head_of(e);
    if (h == NONE) return false;
    Value args = cdr(e);
    int64_t n = length(args);
    if (n < 0) return false;
    switch (h) {
      case QUOTE:
        return n == 1;
      case VOID:
        return n == 0;
      case SYMBOL:
        return n == 1 && is_string(car(args)) && str_len(car(args)) <= SYM_NAME_MAX;
      case STRING:
        for (Value a = args; is_pair(a); a = cdr(a))
          if (!is_string(car(a))) return false;
        return true;
      case LIST_STAR:
        if (n < 2) return false;
        [[fallthrough]];
      case LIST:
      case VECTOR:
      case SET:
        for (Value a = args; is_pair(a); a = cdr(a))
          if (!expr_ok(car(a))) return false;
        return true;
      case CONS:
        return n == 2 && expr_ok(car(args)) && expr_ok(car(cdr(args)));
      case TABLE:
        for (Value a = args; is_pair(a); a = cdr(a))
          if (!expr_ok(car(a)) || !makes_pair(car(a))) return false;
        return true;
      case REF:
        return n == 1 && is_int(car(args)) && int_of(car(args)) >= 0 &&
               static_cast<uint64_t>(int_of(car(args))) < records_.size();
      default:
        return false;
    }
  }

  // True when the (checked) expression gives a pair: a table's entry.
  bool makes_pair(Value e) const {
    switch (head_of(e)) {
      case CONS:
      case LIST_STAR:
        return true;
      case LIST:
        return is_pair(cdr(e));
      case QUOTE:
        return is_pair(car(cdr(e)));
      case REF:
        return head_of(records_[static_cast<size_t>(int_of(car(cdr(e))))]) == CONS;
      default:
        return false;
    }
  }

  static Value joined(Value pieces) {
    if (is_pair(pieces) && cdr(pieces) == VAL_NIL) return car(pieces);
    uint64_t n = 0;
    for (Value p = pieces; is_pair(p); p = cdr(p)) n += str_len(car(p));
    Value s = make_string_uninit(n);
    char* at = str_bytes(s);
    for (Value p = pieces; is_pair(p); p = cdr(p)) {
      memcpy(at, str_bytes(car(p)), str_len(car(p)));
      at += str_len(car(p));
    }
    return s;
  }

  // A recorded object of its kind and size, filled in later.
  Value make_shell(Value e) {
    switch (head_of(e)) {
      case CONS:
        return make_pair(VAL_NIL, VAL_NIL);
      case VECTOR:
        return make_vector(static_cast<uint64_t>(length(cdr(e))), VAL_NIL);
      case STRING:
        return joined(cdr(e));
      case TABLE:
        return bi_make_hash_table(VAL_NIL);
      default:
        return bi_make_hash_set(VAL_NIL);
    }
  }

  void fill(Value obj, Value e) {
    Value args = cdr(e);
    switch (head_of(e)) {
      case CONS: {
        Value a = build_expr(car(args));
        set_car(obj, a);
        Value d = build_expr(car(cdr(args)));
        set_cdr(obj, d);
        return;
      }
      case VECTOR:
        for (uint64_t i = 0; is_pair(args); args = cdr(args), i++) {
          Value x = build_expr(car(args));
          vec_items(obj)[i] = x;
        }
        return;
      case TABLE:
      case SET:
        pending_.push_back({obj, args});
        return;
      default:
        return;
    }
  }

  // Each item goes to the head of its key's bucket, without looking for an
  // equal key there: the saved table held them apart.
  void fill_table(Value t, Value items) {
    bool table = is_hash_table(t);
    for (; is_pair(items); items = cdr(items)) {
      volatile Value item = build_expr(car(items));
      Value key = table ? car(item) : item;
      Value* bucket = reinterpret_cast<Value*>(untag(t)) + HT_WORD_BUCKET0 +
                      (hash_value(key) & HT_BUCKET_MASK);
      Value cell = make_pair(item, VAL_NIL);
      set_cdr(cell, *bucket);
      *bucket = cell;
      untag(t)[1]++;
    }
  }

  // The value of a (checked) expression. Strings and quoted data are the
  // objects the reader made for this line, used once.
  Value build_expr(Value e) {
    stack_check("portal-resume");
    if (!is_pair(e)) return e;
    Value args = cdr(e);
    switch (head_of(e)) {
      case QUOTE:
        return car(args);
      case VOID:
        return VAL_VOID;
      case SYMBOL:
        return intern_symbol(str_bytes(car(args)), str_len(car(args)), "portal-resume");
      case STRING:
        return joined(args);
      case LIST:
      case LIST_STAR: {
        bool star = head_of(e) == LIST_STAR;
        ListBuilder list;
        for (; is_pair(args) && (!star || is_pair(cdr(args))); args = cdr(args))
          list.push(build_expr(car(args)));
        return list.finish(star ? build_expr(car(args)) : VAL_NIL);
      }
      case CONS: {
        volatile Value a = build_expr(car(args));
        Value d = build_expr(car(cdr(args)));
        return make_pair(a, d);
      }
      case VECTOR: {
        volatile Value v = make_vector(static_cast<uint64_t>(length(args)), VAL_NIL);
        fill(v, e);
        return v;
      }
      case TABLE:
      case SET: {
        Value t = head_of(e) == TABLE ? bi_make_hash_table(VAL_NIL) : bi_make_hash_set(VAL_NIL);
        pending_.push_back({t, args});
        return t;
      }
      default:  // REF
        return vec_items(objects_)[int_of(car(args))];
    }
  }

  struct Pending {
    Value table, items;
  };
  Value heads_[HEAD_COUNT];
  std::vector<Pending> pending_;  // tables made and not yet filled
  std::vector<Value> records_;  // the constructor of each record (parts of the data read)
  std::vector<Value> defines_;  // each define line
  Value objects_ = VAL_NIL;
};

}  // namespace

// Reads the whole of a file, or null.
static char* read_file(int fd, uint64_t& size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  size = static_cast<uint64_t>(st.st_size);
  char* text = static_cast<char*>(malloc(size ? size : 1));
  if (!text) return nullptr;
  uint64_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, text + got, size - got, static_cast<off_t>(got));
    if (n <= 0) {
      free(text);
      return nullptr;
    }
    got += static_cast<uint64_t>(n);
  }
  return text;
}

// The length of the text before a correct end line, or 0 when the text does
// not end with one.
static uint64_t body_length(const char* text, uint64_t size) {
  if (size < PORTAL_HEADER_LEN + 1 || text[size - 1] != '\n') return 0;
  uint64_t start = size - 1;
  while (start > 0 && text[start - 1] != '\n') start--;
  if (start < PORTAL_HEADER_LEN) return 0;
  char expected[64];
  PortalChecksum sum;
  sum.add(text, start);
  uint64_t n = end_line(expected, start, sum.value());
  if (n != size - start || memcmp(text + start, expected, size - start) != 0)
    return 0;
  return start;
}

static Value resume_v2(int fd) {
  uint64_t size;
  char* text = read_file(fd, size);
  if (!text) return VAL_FALSE;
  uint64_t body = body_length(text, size);
  if (body == 0) {  // the caller has checked the header
    free(text);
    return VAL_FALSE;
  }
  volatile Value forms = VAL_NIL;
  {
    ListBuilder list;
    InputSwitch input(text + PORTAL_HEADER_LEN, static_cast<int64_t>(body - PORTAL_HEADER_LEN));
    Value datum;
    while (scheme_read(datum)) list.push(datum);
    forms = list.head;
  }
  free(text);
  PortalLoader loader;
  if (!loader.check(forms)) return VAL_FALSE;
  volatile Value objects = make_vector(loader.records(), VAL_NIL);
  volatile Value values = make_vector(loader.defines(), VAL_NIL);
  ht_index_drop_all();
  loader.build(objects, values);
  (void)forms;  // the data read stays in this frame, seen by the collector, until here
  return VAL_VOID;
}

// A file that begins with ";;" must be a portal of a known version; a heap
// image of vesker-lite is refused; any other file is loaded as source.
Value bi_portal_resume(Value args) {
  char name[FNAME_BUF_SIZE];
  Value rest = args;
  if (!copy_fname_to_stack(arg_string(rest, "portal-resume"), name)) return VAL_FALSE;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return VAL_FALSE;
  char head[PORTAL_PEEK];
  ssize_t n = read(fd, head, sizeof(head));
  if (n >= static_cast<ssize_t>(sizeof(s_image_magic) - 1) &&
      memcmp(head, s_image_magic, sizeof(s_image_magic) - 1) == 0) {
    close(fd);
    return VAL_FALSE;
  }
  if (n == 0) {  // no portal: what a save cut to nothing would leave
    close(fd);
    return VAL_FALSE;
  }
  if (n < 2 || head[0] != ';' || head[1] != ';') {
    close(fd);
    return bi_load(args);  // ordinary source
  }
  if (n >= static_cast<ssize_t>(PORTAL_HEADER_LEN) &&
      memcmp(head, s_portal_v2, PORTAL_HEADER_LEN) == 0) {
    Value result = resume_v2(fd);
    close(fd);
    return result;
  }
  close(fd);
  if (n < static_cast<ssize_t>(PORTAL_V1_LEN) || memcmp(head, s_portal_v1, PORTAL_V1_LEN) != 0)
    return VAL_FALSE;
  return resume_v1(args);
}
#endif
