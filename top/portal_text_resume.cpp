// Resuming a text portal: a version 2 file checked whole, then built and
// bound; a version 1 file loaded as source. The format is described in
// top/portal_text.h.
#ifdef GC_NAIVE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "eval/registry.h"
#include "gc/collect.h"
#include "gc/roots.h"
#include "io/port.h"
#include "lib/hashtable.h"
#include "lib/hashtable_index.h"
#include "top/load.h"
#include "top/portal.h"
#include "top/portal_text.h"

static constexpr char s_image_magic[] = "VESKERB";  // every version of the lite build's images
static constexpr int PORTAL_PEEK = 32;              // bytes read to check a header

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

// Values that a resume holds outside the heap and the stack (each record's
// object, then each binding's value), which the collector takes as roots
// while the resume runs. The storage outlives an evaluation abandoned in the
// middle of a resume (an error caught), which gives it up through
// portal_abandon_save.
static std::vector<Value> resume_held;

void portal_resume_release() {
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
  uint64_t checksum() const { return sum_.digest(); }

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
  ~HeldValues() { portal_resume_release(); }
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
    return portal_words[w] == std::string_view(token_, token_len_) ? w : W_NONE;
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
  // A string literal as a datum: built into `out`, or its bytes counted.
  bool string_datum(Value& out) {
    if (!literal()) return false;
    if (build_)
      out = make_string(literal_, literal_len_);
    else
      notes_.heap_bytes += block_bytes(8 + literal_len_);
    return true;
  }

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
    if (c == '"') return string_datum(out);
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
    if (c == '"') return string_datum(out);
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
