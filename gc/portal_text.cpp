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
// The end line makes a cut or damaged file recognisable: resuming checks
// the end line, the checksum and the shape of every record, and changes
// nothing unless all of that holds. A file whose last line has the form of
// an end line is taken for a portal of this version whatever its first line
// says, so a damaged header turns no check off. The file is never held
// whole: a first reading checks it, a second builds the objects as their
// records are read (see "Resuming a version 2 portal" below).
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
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/args.h"
#include "core/chunks.h"
#include "core/env.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
// Up to the evaluator: the number of the eval builtin, whose calls the resume
// recognises.
#include "eval/registry.h"
#include "gc/collect.h"
#include "gc/portal.h"
#include "gc/roots.h"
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

static void resume_held_release();

void portal_abandon_save() {
  if (portal_save_file) portal_save_file->abandon();
  portal_save_file = nullptr;
  resume_held_release();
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

// ---------------------------------------------------------------------------
// Resuming a version 2 portal.
//
// The file is read twice, front to back through one buffer, and never held
// whole. The first pass checks it: the header, the shape of every record and
// expression, the references, and at its end the checksum; it also notes what
// the second pass needs before it can build an object (the size of each
// vector and long string, the kind and size of each record) and how much
// heap the objects take. The second pass builds them as it reads: a vector
// is made at its size and filled item by item, a list grows pair by pair, so
// the data read takes no room of its own beyond the objects it describes.
// The bindings are made only once the second pass has read the whole file
// and found the same checksum again; until then nothing the program sees has
// changed.

static constexpr uint64_t READ_CHUNK = 1 << 16;   // bytes read at a time
static constexpr int NEST_MAX = 1000;             // nesting of one expression (the writer's is
                                                  // below INLINE_DEPTH_MAX + 10)
static constexpr uint64_t END_LINE_MAX = 64;      // bytes of the longest end line
static constexpr uint64_t LARGE_OBJECT_BYTES = uint64_t{1} << 16;  // made before all others
static constexpr size_t END_PREFIX_LEN = sizeof(s_portal_end) - 1;

// Values that a resume holds outside the heap and the stack (each record's
// object, then each binding's value), which the collector takes as roots
// while the resume runs. The storage outlives an evaluation abandoned in the
// middle of a resume (an error caught), which gives it up through
// portal_abandon_save.
static std::vector<Value> resume_held;

static void resume_held_release() {
  gc_held_values = nullptr;
  gc_held_count = 0;
  std::vector<Value>().swap(resume_held);
}

namespace {

// The bytes of a portal before its end line, read through a buffer, and
// their checksum.
class PortalInput {
 public:
  PortalInput(int fd, uint64_t end) : fd_(fd), end_(end) {}
  int peek() {
    if (pos_ == len_ && !refill()) [[unlikely]]
      return -1;
    return static_cast<uint8_t>(buf_[pos_]);
  }
  int get() {
    int c = peek();
    if (c >= 0) pos_++;
    return c;
  }
  // Passes over the bytes for which `skip` holds.
  template <class Pred>
  void skip_while(Pred skip) {
    for (;;) {
      if (pos_ == len_ && !refill()) return;
      size_t p = pos_;
      while (p < len_ && skip(static_cast<uint8_t>(buf_[p]))) p++;
      pos_ = p;
      if (p < len_) return;
    }
  }
  // Copies the bytes before the next one for which `ends` holds (or the end)
  // to `out`: their count, or cap + 1 once there are more than `cap` (the
  // rest then stays unread).
  template <class Pred>
  size_t take_until(Pred ends, char* out, size_t cap) {
    size_t n = 0;
    for (;;) {
      if (pos_ == len_ && !refill()) return n;
      size_t p = pos_, l = len_;
      const char* b = buf_;
      for (; p < l; p++) {
        uint8_t c = static_cast<uint8_t>(b[p]);
        if (ends(c)) break;
        if (n == cap) {
          pos_ = p;
          return cap + 1;
        }
        out[n++] = static_cast<char>(c);
      }
      pos_ = p;
      if (p < l) return n;
    }
  }
  // True when every byte has been read, without a failed read.
  bool done() const { return !failed_ && pos_ == len_ && offset_ == end_; }
  uint64_t checksum() const { return sum_.value(); }

 private:
  [[gnu::noinline]] bool refill() {
    if (offset_ == end_ || failed_) return false;
    uint64_t want = end_ - offset_ < READ_CHUNK ? end_ - offset_ : READ_CHUNK;
    ssize_t n = pread(fd_, buf_, want, static_cast<off_t>(offset_));
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    sum_.add(buf_, static_cast<uint64_t>(n));
    offset_ += static_cast<uint64_t>(n);
    pos_ = 0;
    len_ = static_cast<size_t>(n);
    return true;
  }
  static char buf_[READ_CHUNK];
  int fd_;
  uint64_t end_, offset_ = 0;
  size_t pos_ = 0, len_ = 0;
  bool failed_ = false;
  PortalChecksum sum_;
};
char PortalInput::buf_[READ_CHUNK];

class HeldValues {
 public:
  explicit HeldValues(size_t n) {
    resume_held.assign(n, VAL_NIL);
    gc_held_values = resume_held.data();
    gc_held_count = resume_held.size();
  }
  ~HeldValues() { resume_held_release(); }
  HeldValues(const HeldValues&) = delete;
  HeldValues& operator=(const HeldValues&) = delete;
  Value& operator[](size_t i) { return resume_held[i]; }
};

// Heap bytes of an object of `payload` bytes, its header included.
static constexpr uint64_t block_bytes(uint64_t payload) {
  return 8 + (payload == 0 ? 8 : (payload + 7) & ~uint64_t{7});
}
static constexpr uint64_t PAIR_BYTES = block_bytes(16);

// One reading of the records: with `build` unset it checks them and notes
// what building needs; with it set it builds, using those notes.
class PortalReader {
 public:
  enum Kind : uint8_t { K_CONS, K_VECTOR, K_STRING, K_TABLE, K_SET };
  // What an expression makes, as far as a table's entries care: a pair,
  // something else, or (checking) the object of a record whose kind is
  // known only once every record has been read.
  enum Made { MADE_OTHER, MADE_PAIR, MADE_REF };

  // What the first pass found, and the second uses.
  struct Notes {
    std::vector<uint8_t> record_kind;
    std::vector<uint64_t> record_size;  // a vector's items, a string's bytes
    // Each other vector and long string, in file order: its size (items or
    // bytes) times 2, plus 1 for a string. They are made before the second
    // pass begins, the large ones first of all, while the heap is still
    // small and whole.
    std::vector<uint64_t> sizes;
    uint64_t defines = 0;
    uint64_t heap_bytes = 0;  // what the objects built take
  };

  PortalReader(PortalInput& in, Notes& notes, HeldValues* held)
      : in_(in), notes_(notes), held_(held), build_(held != nullptr) {}

  // Reads every record; false when one is not of the format (or, building,
  // differs from what the first pass read).
  bool read_all() {
    for (size_t i = 0; i < PORTAL_HEADER_LEN; i++)
      if (in_.get() != static_cast<uint8_t>(s_portal_v2[i])) return false;
    for (;;) {
      skip_space();
      if (in_.peek() < 0) break;
      if (!top_form()) return false;
    }
    if (!in_.done()) return false;
    if (build_)
      return next_size_ == notes_.sizes.size() && define_at_ == notes_.defines &&
             record_at_ == notes_.record_kind.size();
    for (uint64_t r : entry_refs_)
      if (r >= notes_.record_kind.size() || notes_.record_kind[r] != K_CONS) return false;
    return max_ref_ < 0 || static_cast<uint64_t>(max_ref_) < notes_.record_kind.size();
  }

  // The names of the bindings, in file order (building only).
  const std::vector<Value>& names() const { return names_; }

  // Puts every table's items, gathered at the head of its first bucket in
  // reverse order, into the buckets of their keys, oldest first, so that
  // each bucket's list is as it was saved. Run once every record is filled,
  // since an entry's key may be a recorded pair.
  void fill_tables() {
    for (Value t : pending_) {
      Value* buckets = reinterpret_cast<Value*>(untag(t)) + HT_WORD_BUCKET0;
      Value cells = VAL_NIL;
      for (Value c = buckets[0]; is_pair(c);) {
        Value next = cdr(c);
        set_cdr(c, cells);
        cells = c;
        c = next;
      }
      buckets[0] = VAL_NIL;
      bool table = is_hash_table(t);
      while (is_pair(cells)) {
        Value next = cdr(cells);
        Value key = table ? car(car(cells)) : car(cells);
        Value& bucket = buckets[hash_value(key) & HT_BUCKET_MASK];
        set_cdr(cells, bucket);
        bucket = cells;
        untag(t)[HT_WORD_COUNT]++;
        cells = next;
      }
    }
    pending_.clear();
  }

 private:
  enum Word {
    W_OBJECT, W_DEFINE, W_QUOTE, W_VOID, W_SYMBOL, W_STRING, W_LIST, W_LIST_STAR, W_CONS,
    W_VECTOR, W_TABLE, W_SET, W_REF, WORD_COUNT, W_NONE = -1
  };
  static constexpr std::string_view word_names[WORD_COUNT] = {
      "object", "define", "quote", "void",  "symbol", "string", "list",
      "list*",  "cons",   "vector", "table", "set",    "ref"};

  static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool ends_token(int c) {
    return c < 0 || is_space(c) || c == '(' || c == ')' || c == '"' || c == ';';
  }
  void skip_space() {
    in_.skip_while([](int c) { return is_space(c); });
  }
  bool close() {
    skip_space();
    return in_.get() == ')';
  }
  // The bytes up to the next delimiter, into token_; false when there are
  // none or more than a symbol may have.
  bool token() {
    token_len_ = in_.take_until([](int c) { return ends_token(c); }, token_, SYMBOL_READ_MAX);
    return token_len_ > 0 && token_len_ <= SYMBOL_READ_MAX;
  }
  int word() {
    skip_space();
    if (!token()) return W_NONE;
    // The one word the first byte (and the length) leaves, compared whole.
    int w;
    switch (token_[0]) {
      case 'r': w = W_REF; break;
      case 'q': w = W_QUOTE; break;
      case 'o': w = W_OBJECT; break;
      case 'd': w = W_DEFINE; break;
      case 'c': w = W_CONS; break;
      case 't': w = W_TABLE; break;
      case 'v': w = token_len_ == 4 ? W_VOID : W_VECTOR; break;
      case 'l': w = token_len_ == 4 ? W_LIST : W_LIST_STAR; break;
      case 's':
        w = token_len_ == 3 ? W_SET : token_len_ > 1 && token_[1] == 'y' ? W_SYMBOL : W_STRING;
        break;
      default: return W_NONE;
    }
    return word_names[w] == std::string_view(token_, token_len_) ? w : W_NONE;
  }
  // An integer as the writer writes it: digits, after a minus sign or not.
  bool integer_token(int64_t& n) const {
    size_t i = token_[0] == '-' ? 1 : 0;
    if (i == token_len_) return false;
    uint64_t v = 0;
    for (; i < token_len_; i++) {
      if (token_[i] < '0' || token_[i] > '9') return false;
      v = v * 10 + static_cast<uint64_t>(token_[i] - '0');
    }
    n = token_[0] == '-' ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
  }
  // A string literal, unescaped as the reader does, into literal_.
  bool literal() {
    skip_space();
    if (in_.get() != '"') return false;
    literal_len_ = 0;
    for (;;) {
      int c = in_.get();
      if (c < 0) return false;
      if (c == '"') return true;
      if (c == '\\') {
        int e = in_.get();
        if (e < 0) return false;
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? 0 : e;
      }
      if (literal_len_ == LITERAL_MAX) return false;
      literal_[literal_len_++] = static_cast<char>(c);
    }
  }
  Value literal_string() const { return make_string(literal_, literal_len_); }

  // Checking: the place in the notes of the size of a vector or long string
  // that begins here (the second pass takes them in the order they begin),
  // unless it is a record's, whose size goes to *count.
  size_t note_slot(const uint64_t* count) {
    if (count) return 0;
    notes_.sizes.push_back(0);
    return notes_.sizes.size() - 1;
  }

  // The object made beforehand for the next vector (or long string), held
  // after the records and the bindings.
  bool take_made(bool string, Value& obj) {
    if (next_size_ == notes_.sizes.size() || (notes_.sizes[next_size_] & 1) != string) return false;
    obj = (*held_)[notes_.record_kind.size() + notes_.defines + next_size_++];
    return true;
  }

  // (object N CONSTRUCTOR) or (define NAME EXPRESSION).
  bool top_form() {
    if (in_.get() != '(') return false;
    int w = word();
    if (w == W_OBJECT) {
      skip_space();
      int64_t n;
      if (!token() || !integer_token(n) || n != static_cast<int64_t>(record_at_)) return false;
      skip_space();
      if (in_.get() != '(') return false;
      if (!record(word())) return false;
      record_at_++;
      return close();
    }
    if (w != W_DEFINE) return false;
    skip_space();
    Value name = VAL_NIL;
    if (in_.peek() == '(') {
      in_.get();
      if (word() != W_SYMBOL || !literal() || literal_len_ > SYM_NAME_MAX || !close()) return false;
      if (build_) name = intern_symbol(literal_, literal_len_, "portal-resume");
    } else {
      int64_t n;
      if (!token() || integer_token(n) || !symbol_token()) return false;
      if (build_) name = intern_symbol(token_, token_len_, "portal-resume");
    }
    Value v;
    Made made;
    if (!expr(v, made, 0)) return false;
    if (build_) {
      if (define_at_ == notes_.defines) return false;
      names_.push_back(name);
      (*held_)[notes_.record_kind.size() + define_at_] = v;
    } else {
      notes_.defines++;
    }
    define_at_++;
    return close();
  }

  // A symbol token the writer writes bare: one that reads back as itself.
  bool symbol_token() const {
    char c = token_[0];
    if (c == '\'' || c == '#' || c == '`' || c == ',') return false;
    if (token_len_ == 1 && c == '.') return false;
    if (c == '-' && token_len_ > 1 && token_[1] >= '0' && token_[1] <= '9') return false;
    if (c >= '0' && c <= '9') {
      size_t i = 0;
      while (i < token_len_ && token_[i] >= '0' && token_[i] <= '9') i++;
      uint8_t after = static_cast<uint8_t>(token_[i < token_len_ ? i : 0]);
      return i < token_len_ && after > 0x20 && after < 0x80 && after != '\'';
    }
    return true;
  }

  // The constructor of record number record_at_, after its opening
  // parenthesis and word; building, it fills the record's object.
  bool record(int w) {
    if (build_) {
      if (record_at_ >= notes_.record_kind.size()) return false;
      Value obj = (*held_)[record_at_];
      uint8_t kind = notes_.record_kind[record_at_];
      switch (w) {
        case W_CONS: {
          Value a, d;
          Made made;
          if (kind != K_CONS || !expr(a, made, 1)) return false;
          set_car(obj, a);
          if (!expr(d, made, 1)) return false;
          set_cdr(obj, d);
          return close();
        }
        case W_VECTOR:
          return kind == K_VECTOR && vector_items(obj, 1);
        case W_STRING:
          return kind == K_STRING && string_pieces(obj);
        case W_TABLE:
        case W_SET:
          return kind == (w == W_TABLE ? K_TABLE : K_SET) && table_items(obj, w == W_TABLE, 1);
        default:
          return false;
      }
    }
    uint8_t kind;
    uint64_t size = 0;
    switch (w) {
      case W_CONS: {
        Value a;
        Made made;
        kind = K_CONS;
        notes_.heap_bytes += PAIR_BYTES;
        if (!expr(a, made, 1) || !expr(a, made, 1) || !close()) return false;
        break;
      }
      case W_VECTOR:
        kind = K_VECTOR;
        if (!vector_items(VAL_NIL, 1, &size)) return false;
        break;
      case W_STRING:
        kind = K_STRING;
        if (!string_pieces(VAL_NIL, &size)) return false;
        break;
      case W_TABLE:
      case W_SET:
        kind = w == W_TABLE ? K_TABLE : K_SET;
        if (!table_items(VAL_NIL, w == W_TABLE, 1)) return false;
        break;
      default:
        return false;
    }
    notes_.record_kind.push_back(kind);
    notes_.record_size.push_back(size);
    return true;
  }

  // The items of a vector up to its closing parenthesis. Building, into
  // `v` (made at the noted size); checking, their count into *count (a
  // record's) or the notes.
  bool vector_items(Value v, int depth, uint64_t* count = nullptr) {
    uint64_t n = 0;
    if (build_) {
      uint64_t size = static_cast<uint64_t>(vec_count(v));
      for (skip_space(); in_.peek() != ')'; skip_space(), n++) {
        Value x;
        Made made;
        if (n == size || !expr(x, made, depth)) return false;
        vec_items(v)[n] = x;
      }
      in_.get();
      return n == size;
    }
    size_t slot = note_slot(count);
    for (skip_space(); in_.peek() != ')'; skip_space(), n++) {
      Value x;
      Made made;
      if (!expr(x, made, depth)) return false;
    }
    in_.get();
    notes_.heap_bytes += block_bytes(8 + 8 * n);
    if (count)
      *count = n;
    else
      notes_.sizes[slot] = n << 1;
    return true;
  }

  // The pieces of (string "piece" ...) up to its closing parenthesis:
  // building, copied into `s` (made at the noted length).
  bool string_pieces(Value s, uint64_t* count = nullptr) {
    uint64_t n = 0;
    uint64_t size = build_ ? str_len(s) : 0;
    size_t slot = build_ ? 0 : note_slot(count);
    for (skip_space(); in_.peek() != ')'; skip_space()) {
      if (!literal()) return false;
      if (build_) {
        if (literal_len_ > size - n) return false;
        memcpy(str_bytes(s) + n, literal_, literal_len_);
      }
      n += literal_len_;
    }
    in_.get();
    if (build_) return n == size;
    notes_.heap_bytes += block_bytes(8 + n);
    if (count)
      *count = n;
    else
      notes_.sizes[slot] = n << 1 | 1;
    return true;
  }

  // The items of a table or set up to its closing parenthesis: building,
  // each in a new cell at the head of bucket 0 of `t`, sorted into their
  // buckets by fill_tables. A table's items must make pairs.
  bool table_items(Value t, bool table, int depth) {
    if (!build_) notes_.heap_bytes += block_bytes(HT_TOTAL_BYTES);
    for (skip_space(); in_.peek() != ')'; skip_space()) {
      Value item;
      Made made;
      if (!expr(item, made, depth)) return false;
      if (table && made == MADE_REF) entry_refs_.push_back(last_ref_);
      else if (table && made != MADE_PAIR) return false;
      if (build_) {
        Value* bucket0 = reinterpret_cast<Value*>(untag(t)) + HT_WORD_BUCKET0;
        Value cell = make_pair(item, VAL_NIL);
        set_cdr(cell, *bucket0);
        *bucket0 = cell;
      } else {
        notes_.heap_bytes += PAIR_BYTES;
      }
    }
    in_.get();
    if (build_) pending_.push_back(t);
    return true;
  }

  // An expression: its value into `out` (building), and what it makes into
  // `made`.
  bool expr(Value& out, Made& made, int depth) {
    stack_check("portal-resume");
    if (depth > NEST_MAX) return false;
    made = MADE_OTHER;
    skip_space();
    int c = in_.peek();
    if (c == '"') {
      if (!literal()) return false;
      if (build_)
        out = literal_string();
      else
        notes_.heap_bytes += block_bytes(8 + literal_len_);
      return true;
    }
    if (c != '(') {
      int64_t n;
      if (!token()) return false;
      if (token_len_ == 2 && token_[0] == '#' && (token_[1] == 't' || token_[1] == 'f')) {
        out = token_[1] == 't' ? VAL_TRUE : VAL_FALSE;
        return true;
      }
      if (!integer_token(n)) return false;
      out = make_int(n);
      return true;
    }
    in_.get();
    skip_space();
    if (in_.peek() == ')') {
      in_.get();
      out = VAL_NIL;
      return true;
    }
    int w = word();
    switch (w) {
      case W_QUOTE:
        return datum(out, made, depth + 1) && close();
      case W_VOID:
        out = VAL_VOID;
        return close();
      case W_SYMBOL:
        if (!literal() || literal_len_ > SYM_NAME_MAX) return false;
        if (build_) out = intern_symbol(literal_, literal_len_, "portal-resume");
        return close();
      case W_STRING: {
        if (!build_) return string_pieces(VAL_NIL);
        Value s;
        if (!take_made(true, s)) return false;
        out = s;
        return string_pieces(s);
      }
      case W_LIST:
      case W_LIST_STAR:
        return list(out, made, w == W_LIST_STAR, depth);
      case W_CONS: {
        volatile Value a = VAL_NIL;
        Value a1, d;
        Made m;
        if (!expr(a1, m, depth + 1)) return false;
        a = a1;
        if (!expr(d, m, depth + 1)) return false;
        if (build_)
          out = make_pair(a, d);
        else
          notes_.heap_bytes += PAIR_BYTES;
        made = MADE_PAIR;
        return close();
      }
      case W_VECTOR: {
        if (!build_) return vector_items(VAL_NIL, depth + 1);
        Value v;
        if (!take_made(false, v)) return false;
        out = v;
        return vector_items(v, depth + 1);
      }
      case W_TABLE:
      case W_SET: {
        volatile Value t = VAL_NIL;
        if (build_) t = w == W_TABLE ? bi_make_hash_table(VAL_NIL) : bi_make_hash_set(VAL_NIL);
        out = t;
        return table_items(t, w == W_TABLE, depth + 1);
      }
      case W_REF: {
        skip_space();
        int64_t n;
        if (!token() || !integer_token(n) || n < 0 || !close()) return false;
        if (build_) {
          if (static_cast<uint64_t>(n) >= notes_.record_kind.size()) return false;
          out = (*held_)[static_cast<size_t>(n)];
          made = notes_.record_kind[static_cast<size_t>(n)] == K_CONS ? MADE_PAIR : MADE_OTHER;
        } else {
          if (n > max_ref_) max_ref_ = n;
          last_ref_ = static_cast<uint64_t>(n);
          made = MADE_REF;
        }
        return true;
      }
      default:
        return false;
    }
  }

  // (list E ...) or (list* E ... TAIL), after the word.
  bool list(Value& out, Made& made, bool star, int depth) {
    ListBuilder items;
    uint64_t n = 0;
    volatile Value last = VAL_NIL;  // list*: the item read last, the tail unless another follows
    for (skip_space(); in_.peek() != ')'; skip_space(), n++) {
      Value x;
      Made m;
      if (!expr(x, m, depth + 1)) return false;
      if (!star || n > 0) {
        if (build_)
          items.push(star ? Value(last) : x);
        else
          notes_.heap_bytes += PAIR_BYTES;
      }
      last = x;
    }
    in_.get();
    if (star && n < 2) return false;
    made = n > (star ? 1u : 0u) ? MADE_PAIR : MADE_OTHER;
    if (build_) out = items.finish(star ? Value(last) : VAL_NIL);
    return true;
  }

  // Data as the printer writes it: numbers, #t and #f, symbols, strings,
  // lists (dotted or not) and vectors #(...).
  bool datum(Value& out, Made& made, int depth) {
    stack_check("portal-resume");
    if (depth > NEST_MAX) return false;
    made = MADE_OTHER;
    skip_space();
    int c = in_.peek();
    if (c == '"') {
      if (!literal()) return false;
      if (build_)
        out = literal_string();
      else
        notes_.heap_bytes += block_bytes(8 + literal_len_);
      return true;
    }
    if (c == '(') {
      in_.get();
      ListBuilder items;
      uint64_t n = 0;
      for (skip_space(); in_.peek() != ')'; skip_space(), n++) {
        Value x;
        Made m;
        if (in_.peek() == '.') {
          if (!token()) return false;
          if (token_len_ == 1) {  // the dot of a dotted tail
            if (n == 0 || !datum(x, m, depth + 1) || !close()) return false;
            if (build_) out = items.finish(x);
            made = MADE_PAIR;
            return true;
          }
          if (!symbol_token()) return false;
          if (build_) x = intern_symbol(token_, token_len_, "portal-resume");
        } else if (!datum(x, m, depth + 1)) {
          return false;
        }
        if (build_)
          items.push(x);
        else
          notes_.heap_bytes += PAIR_BYTES;
      }
      in_.get();
      made = n ? MADE_PAIR : MADE_OTHER;
      if (build_) out = items.head;
      return true;
    }
    if (!token()) return false;
    if (token_len_ == 1 && token_[0] == '#' && in_.peek() == '(') return vector_datum(out, depth);
    int64_t n;
    if (token_len_ == 2 && token_[0] == '#' && (token_[1] == 't' || token_[1] == 'f')) {
      out = token_[1] == 't' ? VAL_TRUE : VAL_FALSE;
      return true;
    }
    if (integer_token(n)) {
      out = make_int(n);
      return true;
    }
    if (!symbol_token()) return false;
    if (build_) out = intern_symbol(token_, token_len_, "portal-resume");
    return true;
  }

  // #(DATUM ...), at its opening parenthesis.
  bool vector_datum(Value& out, int depth) {
    in_.get();
    uint64_t n = 0;
    Value x;
    Made m;
    if (!build_) {
      size_t slot = note_slot(nullptr);
      for (skip_space(); in_.peek() != ')'; skip_space(), n++)
        if (!datum(x, m, depth + 1)) return false;
      in_.get();
      notes_.heap_bytes += block_bytes(8 + 8 * n);
      notes_.sizes[slot] = n << 1;
      return true;
    }
    Value v;
    if (!take_made(false, v)) return false;
    uint64_t size = vec_count(v);
    out = v;
    for (skip_space(); in_.peek() != ')'; skip_space(), n++) {
      if (n == size || !datum(x, m, depth + 1)) return false;
      vec_items(v)[n] = x;
    }
    in_.get();
    return n == size;
  }

  PortalInput& in_;
  Notes& notes_;
  HeldValues* held_;
  bool build_;
  char token_[SYMBOL_READ_MAX];
  size_t token_len_ = 0;
  char literal_[LITERAL_MAX];
  size_t literal_len_ = 0;
  size_t next_size_ = 0;
  size_t record_at_ = 0;
  uint64_t define_at_ = 0;
  uint64_t last_ref_ = 0;             // checking: the record that (ref N) just read names
  std::vector<uint64_t> entry_refs_;  // checking: records named as a table's entries
  int64_t max_ref_ = -1;              // checking: the largest record number named
  std::vector<Value> names_;
  std::vector<Value> pending_;  // tables and sets whose items wait in bucket 0
};

}  // namespace
// The end line of a file, when its last line has the form of one: ";; end ",
// a count, a space and sixteen hex digits, ending the file. `body` is where
// it begins; `count` and `sum` are what it says, and `well_formed` whether
// it says it exactly as the writer writes it (lower-case digits, a line
// feed at the end); one that is not is refused.
struct EndLine {
  uint64_t body = 0, count = 0, sum = 0;
  bool well_formed = false;
};

static bool find_end_line(int fd, uint64_t size, EndLine& end) {
  char tail[END_LINE_MAX];
  uint64_t n = size < END_LINE_MAX ? size : END_LINE_MAX;
  if (n < END_PREFIX_LEN) return false;
  if (pread(fd, tail, n, static_cast<off_t>(size - n)) != static_cast<ssize_t>(n)) return false;
  bool feed = tail[n - 1] == '\n';
  uint64_t last = n - (feed ? 1 : 0);  // the last line, without its line feed
  uint64_t start = last;
  while (start > 0 && tail[start - 1] != '\n') start--;
  if (start == 0 && n < size) return false;  // longer than any end line
  if (last - start < END_PREFIX_LEN || memcmp(tail + start, s_portal_end, END_PREFIX_LEN) != 0)
    return false;
  const char* p = tail + start + END_PREFIX_LEN;
  const char* stop = tail + last;
  uint64_t count = 0, sum = 0;
  int digits = 0, hex = 0;
  bool lower = true;
  for (; p < stop && *p >= '0' && *p <= '9'; p++, digits++) {
    if (digits == 20) return false;
    count = count * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (digits == 0 || p == stop || *p++ != ' ') return false;
  for (; p < stop; p++, hex++) {
    char c = *p;
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0 || hex == 16) return false;
    lower = lower && !(c >= 'A' && c <= 'F');
    sum = sum << 4 | static_cast<uint64_t>(d);
  }
  if (hex != 16) return false;
  end.body = size - n + start;
  end.count = count;
  end.sum = sum;
  end.well_formed = feed && lower;
  return true;
}

// Heap the resume may take for `bytes` of new objects: within the limit,
// counting what a collection would give back. False when it cannot.
static bool heap_has_room(uint64_t bytes) {
  if (bytes <= gc_room_words() * 8) return true;
  gc_collect();
  uint64_t room = gc_room_words() * 8 + static_cast<uint64_t>(heap_limit - heap_ptr);
  gc_free_for_each([&](const uint64_t* h) { room += header_size(*h) + 8; });
  return bytes <= room;
}

// A version 2 portal whose end line begins at end.body: checked whole, then
// built, then bound. #f, with nothing changed, when any check fails or the
// objects would not fit in the heap.
static Value resume_v2(int fd, const EndLine& end) {
  if (!end.well_formed || end.count != end.body || end.body < PORTAL_HEADER_LEN) return VAL_FALSE;
  PortalReader::Notes notes;
  {
    PortalInput in(fd, end.body);
    PortalReader check(in, notes, nullptr);
    if (!check.read_all() || in.checksum() != end.sum) return VAL_FALSE;
  }
  size_t records = notes.record_kind.size();
  if (!heap_has_room(notes.heap_bytes)) return VAL_FALSE;
  HeldValues held(records + notes.defines + notes.sizes.size());
  // Every object whose size is known before its record or expression is
  // read is made now, the large ones first, while the heap is still small
  // and whole: each record's, and each other vector's and long string's.
  size_t sized_at = records + notes.defines;
  auto large = [](bool string, uint64_t n) { return (string ? n : 8 * n) >= LARGE_OBJECT_BYTES; };
  for (bool pass_large : {true, false}) {
    for (size_t r = 0; r < records; r++) {
      uint8_t kind = notes.record_kind[r];
      uint64_t size = notes.record_size[r];
      bool sized = kind == PortalReader::K_VECTOR || kind == PortalReader::K_STRING;
      if ((sized && large(kind == PortalReader::K_STRING, size)) != pass_large) continue;
      switch (kind) {
        case PortalReader::K_CONS:
          held[r] = make_pair(VAL_NIL, VAL_NIL);
          break;
        case PortalReader::K_VECTOR:
          held[r] = make_vector(size, VAL_NIL);
          break;
        case PortalReader::K_STRING:
          held[r] = make_string_uninit(size);
          break;
        case PortalReader::K_TABLE:
          held[r] = bi_make_hash_table(VAL_NIL);
          break;
        default:
          held[r] = bi_make_hash_set(VAL_NIL);
          break;
      }
    }
    for (size_t i = 0; i < notes.sizes.size(); i++) {
      uint64_t n = notes.sizes[i] >> 1;
      bool string = notes.sizes[i] & 1;
      if (large(string, n) != pass_large) continue;
      held[sized_at + i] = string ? make_string_uninit(n) : make_vector(n, VAL_NIL);
    }
  }
  ht_index_drop_all();
  PortalInput in(fd, end.body);
  PortalReader build(in, notes, &held);
  // The file read again must be the one checked (a file written in place
  // meanwhile is not).
  if (!build.read_all() || in.checksum() != end.sum) return VAL_FALSE;
  build.fill_tables();
  // Defined oldest first, so that the chain stands as it stood when saved;
  // a name given twice keeps its first (newest) line.
  const std::vector<Value>& names = build.names();
  std::unordered_set<Value> first;
  std::vector<uint8_t> keep(names.size(), 0);
  for (size_t d = 0; d < names.size(); d++) keep[d] = first.insert(names[d]).second;
  for (size_t d = names.size(); d-- > 0;)
    if (keep[d]) env_define_global(names[d], held[records + d]);
  return VAL_VOID;
}

// A file whose last line has the form of an end line is a version 2 portal,
// whatever its first line says (a damaged header turns no check off). Any
// other file is taken by its first line: a heap image of vesker-lite is
// refused, a version 1 portal is loaded as such, a file that begins with
// ";;" but not with a known header is refused, and any other file is loaded
// as source.
Value bi_portal_resume(Value args) {
  char name[FNAME_BUF_SIZE];
  Value rest = args;
  if (!copy_fname_to_stack(arg_string(rest, "portal-resume"), name)) return VAL_FALSE;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return VAL_FALSE;
  struct stat st;
  EndLine end;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      find_end_line(fd, static_cast<uint64_t>(st.st_size), end)) {
    Value result = resume_v2(fd, end);
    close(fd);
    return result;
  }
  char head[PORTAL_PEEK];
  ssize_t n = read(fd, head, sizeof(head));
  close(fd);
  if (n >= static_cast<ssize_t>(sizeof(s_image_magic) - 1) &&
      memcmp(head, s_image_magic, sizeof(s_image_magic) - 1) == 0)
    return VAL_FALSE;
  if (n == 0) return VAL_FALSE;  // no portal: what a save cut to nothing would leave
  if (n < 2 || head[0] != ';' || head[1] != ';') return bi_load(args);  // ordinary source
  // A version 2 header without its end line: a portal cut short.
  if (n < static_cast<ssize_t>(PORTAL_V1_LEN) || memcmp(head, s_portal_v1, PORTAL_V1_LEN) != 0)
    return VAL_FALSE;
  return resume_v1(args);
}
#endif
