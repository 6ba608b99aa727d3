// Saving a text portal: a plan of what is written (the bindings in force,
// every object they reach, which get a record of their own, which print as
// data), then the file written from it. The format is described in
// top/portal_text.h.
#ifdef GC_NAIVE
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/args.h"
#include "core/env.h"
#include "core/object.h"
#include "core/symbol.h"
#include "io/file_replace.h"
#include "io/port.h"
#include "lib/hashtable.h"
#include "top/portal.h"
#include "top/portal_text.h"

static constexpr uint64_t STRING_PIECE = 4000;  // bytes per piece of a longer string
static constexpr size_t OUT_CHUNK = 1 << 16;    // bytes written at a time

// Writes the end line of a text whose first `count` bytes have the checksum
// `sum` into `out`; gives its length.
static uint64_t end_line(char (&out)[64], uint64_t count, uint64_t sum) {
  int n = snprintf(out, sizeof(out), "%s%llu %016llx\n", s_portal_end,
                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(sum));
  return static_cast<uint64_t>(n);
}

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
    file_.write(line, end_line(line, total_, sum_.digest()));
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
      open(W_OBJECT);
      out_.text(" ");
      out_.number(static_cast<int64_t>(r));
      out_.text(" ");
      constructor(plan_.records[r]);
      out_.text(")\n");
    }
    for (const SavePlan::Binding& b : plan_.bindings) {
      open(W_DEFINE);
      out_.text(" ");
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
  // The opening parenthesis and the word of a record or expression.
  void open(PortalWord w) {
    out_.text("(");
    out_.text(portal_words[w].data(), portal_words[w].size());
  }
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
    open(W_SYMBOL);
    out_.text(" ");
    string_literal(sym_name(sym), sym_len(sym));
    out_.text(")");
  }
  void string_pieces(Value s) {
    open(W_STRING);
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
      open(W_VOID);
      out_.text(")");
    } else if (is_sym(v)) {
      if (!symbol_reads_back(v)) {
        symbol_expr(v);
        return;
      }
      open(W_QUOTE);
      out_.text(" ");
      datum(v);
      out_.text(")");
    } else if (uint32_t r = plan_.label(v)) {
      open(W_REF);
      out_.text(" ");
      out_.number(r - 1);
      out_.text(")");
    } else if (is_string(v)) {
      if (str_len(v) <= LITERAL_MAX)
        datum(v);
      else
        string_pieces(v);
    } else if (plan_.plain(v)) {
      open(W_QUOTE);
      out_.text(" ");
      datum(v);
      out_.text(")");
    } else if (is_pair(v)) {
      Value tail = cdr(v);
      while (is_pair(tail) && !plan_.label(tail)) tail = cdr(tail);
      open(tail == VAL_NIL ? W_LIST : W_LIST_STAR);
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
      open(W_CONS);
      out_.text(" ");
      expr(car(v));
      out_.text(" ");
      expr(cdr(v));
      out_.text(")");
    } else if (is_string(v)) {
      string_pieces(v);
    } else if (is_vector(v)) {
      open(W_VECTOR);
      for (uint64_t i = 0, n = vec_count(v); i < n; i++) {
        out_.text(" ");
        expr(vec_items(v)[i]);
      }
      out_.text(")");
    } else {
      open(is_hash_table(v) ? W_TABLE : W_SET);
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
  portal_resume_release();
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
#endif
