// Text portals: every global binding to data written as a define form, newest
// first, behind a one-line header; resuming checks the header and loads the
// file like any source.
//
// A portal is read back by the reader, so a value whose printed form reads
// back as the same datum is written as that form, quoted: a string's double
// quotes and backslashes are escaped (the reader undoes both). Data that has
// no such form is written as an expression that rebuilds it when the line is
// evaluated: a string longer than the reader's literal buffer as pieces
// joined by string-append, a symbol whose name the reader would split, cut or
// read as something else through string->symbol, a hash table or set as a
// new one filled in the order that gives back its listing (entries whose keys
// hash by content land in the same buckets in the same order), the void
// value nested inside other data as (if #f #f), and the lists and vectors
// holding any of these through list, append and vector. A binding whose name
// does not read back is made by eval of the define form. The expressions call
// those builtins by their global names.
//
// Left out: procedures, builtins, ports, and values that hold one of them or
// contain themselves (printing a cycle would never end).
#ifdef GC_NAIVE
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/args.h"
#include "core/env.h"
#include "core/stack.h"
#include "core/symbol.h"
// Up to the evaluator: the number of the eval builtin, whose calls the resume
// recognises.
#include "eval/registry.h"
#include "gc/portal.h"
#include "io/port.h"
#include "io/printer.h"
#include "io/reader.h"
#include "lib/hashtable_index.h"

static constexpr char s_portal_v1[] = ";; vesker-portal v1\n";
static constexpr size_t PORTAL_V1_LEN = sizeof(s_portal_v1) - 1;
static_assert(PORTAL_V1_LEN == 20);
static constexpr int PORTAL_PEEK = 32;                      // bytes read to check a header
static constexpr uint64_t LITERAL_MAX = READER_STRING_MAX;  // longest string literal read
static constexpr uint64_t STRING_PIECE = 4000;              // bytes per piece of a longer string
static constexpr uint64_t SYMBOL_READ_MAX = READER_SYMBOL_CUT;  // longest symbol token read

template <size_t N>
static void out_text(const char (&s)[N]) {
  out_write(s, N - 1);
}

// True when the reader gives back this very symbol for its printed name,
// inside a list: no byte that ends or splits a token, no prefix that makes it
// a number, a quotation, a # form or the dot of a dotted pair, and no more
// bytes than the reader keeps in one token.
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
  if (c0 == '\'' || c0 == '#') return false;
  if (BUILD_FULL && (c0 == '`' || c0 == ',')) return false;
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

static bool string_needs_escapes(const char* b, uint64_t n) {
  return memchr(b, '"', n) || memchr(b, '\\', n);
}

namespace {

// Looks through a value before it is written. `writable` is false when it
// cannot be written at all; `escapes` is set when some string in its printed
// form needs escapes. Each pair, vector and table is asked whether it (or
// anything inside) has no printed form that reads back; the answers are kept
// for the writer. `path` holds the containers being looked into, to tell a
// cycle from structure that is merely shared.
class SaveCheck {
 public:
  bool writable = true;
  bool escapes = false;

  void reset() {
    writable = true;
    escapes = false;
    path_.clear();
    rebuilt_.clear();
  }

  // True when `v` must be rebuilt by an expression; `top` for the value of a
  // binding itself (where the void value reads back as itself).
  bool needs_rebuild(Value v, bool top = false) {
    if (!writable) return false;
    stack_check("portal-save");
    if (is_sym(v)) return !symbol_reads_back(v);
    if (is_string(v)) {
      if (string_needs_escapes(str_bytes(v), str_len(v))) escapes = true;
      return str_len(v) > LITERAL_MAX;
    }
    if (is_procedure(v) || decode_port(v) >= 0) {
      writable = false;
      return false;
    }
    if (v == VAL_VOID) return !top;
    if (is_pair(v) || is_tagged_vector(v)) return container(v);
    return false;
  }

  // The answer found for a container looked into already.
  bool rebuilt(Value v) const {
    auto it = rebuilt_.find(v);
    return it != rebuilt_.end() && it->second;
  }

 private:
  bool container(Value v) {
    auto known = rebuilt_.find(v);
    if (known != rebuilt_.end()) return known->second;
    bool any = false;
    if (is_pair(v)) {
      // A list is walked along its cdrs, so a long list is no deeper than one
      // pair; the walk stops at a tail looked into already (shared). Each
      // pair's answer covers the rest of the list from it.
      std::vector<Value> pairs;
      for (; is_pair(v) && rebuilt_.find(v) == rebuilt_.end(); v = cdr(v)) {
        if (!path_.insert(v).second) return cycle();
        pairs.push_back(v);
        if (needs_rebuild(car(v))) any = true;
        if (!writable) return false;
      }
      if (needs_rebuild(v)) any = true;
      if (!writable) return false;
      bool rest = needs_rebuild_known(v);
      for (size_t i = pairs.size(); i-- > 0;) {
        rest = rest || needs_rebuild_known(car(pairs[i]));
        rebuilt_[pairs[i]] = rest;
        path_.erase(pairs[i]);
      }
      return any;
    }
    if (!path_.insert(v).second) return cycle();
    if (is_vector(v)) {
      for (uint64_t i = 0, n = vec_count(v); i < n && writable; i++)
        if (needs_rebuild(vec_items(v)[i])) any = true;
    } else {
      // Hash tables and sets have no printed form that reads back.
      any = true;
      const Value* buckets = untag(v) + HT_HEADER_BYTES / 8;
      for (uint64_t b = 0; b < HT_NBUCKETS && writable; b++) {
        for (Value c = buckets[b]; is_pair(c) && writable; c = cdr(c)) {
          Value item = car(c);
          if (is_hash_table(v)) {
            needs_rebuild(car(item));
            needs_rebuild(cdr(item));
          } else {
            needs_rebuild(item);
          }
        }
      }
    }
    if (!writable) return false;
    path_.erase(v);
    rebuilt_[v] = any;
    return any;
  }

  // The answer for a value whose containers have all been looked into.
  bool needs_rebuild_known(Value v) const {
    if (is_sym(v)) return !symbol_reads_back(v);
    if (is_string(v)) return str_len(v) > LITERAL_MAX;
    if (v == VAL_VOID) return true;
    if (is_pair(v) || is_tagged_vector(v)) return rebuilt(v);
    return false;
  }

  bool cycle() {
    writable = false;
    return false;
  }

  std::unordered_set<Value> path_;
  std::unordered_map<Value, bool> rebuilt_;
};

SaveCheck save_check;

}  // namespace

static void write_string_escaped(const char* b, uint64_t n) {
  uint64_t from = 0;
  out_text("\"");
  for (uint64_t i = 0; i < n; i++) {
    if (b[i] != '"' && b[i] != '\\') continue;
    if (i > from) out_write(b + from, i - from);
    out_write(b[i] == '"' ? "\\\"" : "\\\\", 2);
    from = i + 1;
  }
  if (n > from) out_write(b + from, n - from);
  out_text("\"");
}

// The printer's output, token for token, except that strings are escaped.
static void write_escaped(Value v) {
  stack_check("portal-save");
  if (is_string(v)) {
    write_string_escaped(str_bytes(v), str_len(v));
  } else if (is_pair(v)) {
    out_text("(");
    write_escaped(car(v));
    for (v = cdr(v); is_pair(v); v = cdr(v)) {
      out_text(" ");
      write_escaped(car(v));
    }
    if (v != VAL_NIL) {
      out_text(" . ");
      write_escaped(v);
    }
    out_text(")");
  } else if (is_vector(v)) {
    out_text("#(");
    for (uint64_t i = 0, n = vec_count(v); i < n; i++) {
      if (i) out_text(" ");
      write_escaped(vec_items(v)[i]);
    }
    out_text(")");
  } else {
    scheme_print(v);
  }
}

// A value with a printed form that reads back, as the format has always
// written it.
static void write_printed(Value v) {
  if (save_check.escapes)
    write_escaped(v);
  else
    scheme_print(v);
}

static bool self_evaluating(Value v) {
  return is_int(v) || v == VAL_TRUE || v == VAL_FALSE ||
         (is_string(v) && str_len(v) <= LITERAL_MAX);
}

static void write_rebuild(Value v);

// An expression whose value is `v`.
static void write_expr(Value v) {
  if (self_evaluating(v)) {
    write_escaped(v);
    return;
  }
  bool rebuild = is_pair(v) || is_tagged_vector(v) ? save_check.rebuilt(v)
                 : is_sym(v)                       ? !symbol_reads_back(v)
                                                   : is_string(v) || v == VAL_VOID;
  if (!rebuild) {
    out_text("(quote ");
    write_escaped(v);
    out_text(")");
    return;
  }
  write_rebuild(v);
}

static void write_rebuild(Value v) {
  stack_check("portal-save");
  if (is_string(v)) {
    const char* b = str_bytes(v);
    uint64_t n = str_len(v);
    out_text("(string-append");
    for (uint64_t at = 0; at < n; at += STRING_PIECE) {
      out_text(" ");
      write_string_escaped(b + at, n - at < STRING_PIECE ? n - at : STRING_PIECE);
    }
    out_text(")");
  } else if (is_sym(v)) {
    out_text("(string->symbol ");
    write_string_escaped(sym_name(v), sym_len(v));
    out_text(")");
  } else if (v == VAL_VOID) {
    out_text("(if #f #f)");
  } else if (is_pair(v)) {
    Value tail = v;
    while (is_pair(tail)) tail = cdr(tail);
    if (tail != VAL_NIL) out_text("(append ");
    out_text("(list");
    for (; is_pair(v); v = cdr(v)) {
      out_text(" ");
      write_expr(car(v));
    }
    out_text(")");
    if (tail != VAL_NIL) {
      out_text(" ");
      write_expr(tail);
      out_text(")");
    }
  } else if (is_vector(v)) {
    out_text("(vector");
    for (uint64_t i = 0, n = vec_count(v); i < n; i++) {
      out_text(" ");
      write_expr(vec_items(v)[i]);
    }
    out_text(")");
  } else {
    // Filled in listing order: buckets from 63 down, each from its oldest
    // entry (the end of its list) to its newest, so that every entry goes to
    // the head of its bucket as it did when it was made.
    bool table = is_hash_table(v);
    if (table)
      out_text("(let ((t (make-hash-table)))");
    else
      out_text("(let ((t (make-hash-set)))");
    const Value* buckets = untag(v) + HT_HEADER_BYTES / 8;
    std::vector<Value> items;
    for (uint64_t b = HT_NBUCKETS; b-- > 0;) {
      items.clear();
      for (Value c = buckets[b]; is_pair(c); c = cdr(c)) items.push_back(car(c));
      for (size_t k = items.size(); k-- > 0;) {
        Value item = items[k];
        if (table)
          out_text(" (hash-table-set! t ");
        else
          out_text(" (hash-set-add! t ");
        write_expr(table ? car(item) : item);
        if (table) {
          out_text(" ");
          write_expr(cdr(item));
        }
        out_text(")");
      }
    }
    out_text(" t)");
  }
}

// The portal being written, so that an error in the middle of a save can be
// recovered from: its descriptor (-1 when none) and the output it replaced.
static int portal_save_fd = -1;
static int portal_saved_output = 1;

void portal_abandon_save() {
  if (portal_save_fd < 0) return;
  close(portal_save_fd);
  portal_save_fd = -1;
  output_fd = 1;
}

// Nothing here allocates, so the chain is walked without a collection.
Value bi_portal_save(Value args) {
  char name[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "portal-save"), name)) return VAL_FALSE;
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return VAL_FALSE;
  ssize_t r = write(fd, s_portal_v1, PORTAL_V1_LEN);
  (void)r;
  portal_saved_output = output_fd;
  portal_save_fd = fd;
  output_fd = fd;
  for (EnvNode* n = global_env; n; n = n->next) {
    if (is_procedure(n->val)) continue;
    save_check.reset();
    bool rebuild = save_check.needs_rebuild(n->val, true);
    if (!save_check.writable) continue;
    if (!symbol_reads_back(n->sym)) {
      out_text("(eval (list (quote define) ");
      write_rebuild(n->sym);
      out_text(" (list (quote quote) ");
      write_expr(n->val);
      out_text(")))\n");
      continue;
    }
    out_text("(define ");
    scheme_print(n->sym);
    if (rebuild) {
      out_text(" ");
      write_rebuild(n->val);
      out_text(")\n");
      continue;
    }
    out_text(" (quote ");
    write_printed(n->val);
    out_text("))\n");
  }
  output_fd = portal_saved_output;
  portal_save_fd = -1;
  close(fd);
  return VAL_VOID;
}

// A file that begins with ";;" must begin with the header line; any other
// file is loaded as ordinary source.
// A portal holds every binding of each name, the newest first, so that the
// one in force when it was saved comes first. Resuming makes only the first
// binding of each name: the older ones, evaluated after it, would otherwise
// take its place, and a value saved as 2 would come back as the 1 it once was.
// The names are those of (define NAME ...) and of the eval form written for
// a name that does not read back.
static std::unordered_set<std::string> resumed_names;

// The name a portal line defines, or false when it is no line of that shape.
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

Value bi_portal_resume(Value args) {
  char name[FNAME_BUF_SIZE];
  Value rest = args;
  if (!copy_fname_to_stack(arg_string(rest, "portal-resume"), name)) return VAL_FALSE;
  int fd = open(name, O_RDONLY);
  if (fd < 0) return VAL_FALSE;
  char head[PORTAL_PEEK];
  ssize_t n = read(fd, head, sizeof(head));
  close(fd);
  if (n < 2 || head[0] != ';' || head[1] != ';') return bi_load(args);  // ordinary source
  if (n < static_cast<ssize_t>(PORTAL_V1_LEN) || memcmp(head, s_portal_v1, PORTAL_V1_LEN) != 0)
    return VAL_FALSE;
  ht_index_drop_all();
  resumed_names.clear();
  Value result = load_file(args, first_binding_of_name);
  resumed_names.clear();
  return result;
}
#endif
