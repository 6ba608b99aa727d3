// Text portals: every global binding to data written as a define form, newest
// first, behind a one-line header; resuming checks the header and loads the
// file like any source.
//
// A portal is read back by the reader, so a value is written only when its
// printed form reads back as the same datum and cannot end the quote form
// early: a string's double quotes and backslashes are escaped (the reader
// undoes both), and a binding is left out when its name or value holds a
// symbol whose name the reader would split or read as something else, or
// when its value is circular (printing it would never end).
#ifdef GC_NAIVE
#include "gc/portal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <unordered_set>

#include "core/args.h"
#include "core/env.h"
#include "core/stack.h"
#include "eval/eval.h"
#include "io/port.h"
#include "io/printer.h"

static constexpr char s_portal_v1[] = ";; vesker-portal v1\n";
static constexpr size_t PORTAL_V1_LEN = sizeof(s_portal_v1) - 1;
static_assert(PORTAL_V1_LEN == 20);
static constexpr int PORTAL_PEEK = 32;  // bytes read to check a header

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
  if (len == 0 || len > 250) return false;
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

static bool string_needs_escapes(Value s) {
  const char* b = str_bytes(s);
  uint64_t n = str_len(s);
  return memchr(b, '"', n) || memchr(b, '\\', n);
}

// Looks through a value before it is written: false when it cannot be
// written (a symbol that does not read back, or a cycle through pairs or
// vectors); sets `escapes` when some string in it needs escapes. `path`
// holds the pairs and vectors being looked into, to tell a cycle from
// structure that is merely shared.
static bool value_writable(Value v, std::unordered_set<Value>& path, bool& escapes) {
  stack_check("portal-save");
  if (is_sym(v)) return symbol_reads_back(v);
  if (is_string(v)) {
    if (string_needs_escapes(v)) escapes = true;
    return true;
  }
  if (is_pair(v)) {
    Value start = v;
    for (; is_pair(v); v = cdr(v)) {
      if (!path.insert(v).second || !value_writable(car(v), path, escapes)) return false;
    }
    if (!value_writable(v, path, escapes)) return false;
    for (Value c = start; is_pair(c); c = cdr(c)) path.erase(c);
    return true;
  }
  if (is_vector(v)) {
    if (!path.insert(v).second) return false;
    for (uint64_t i = 0, n = vec_count(v); i < n; i++)
      if (!value_writable(vec_items(v)[i], path, escapes)) return false;
    path.erase(v);
  }
  return true;
}

static void write_string_escaped(Value s) {
  const char* b = str_bytes(s);
  uint64_t n = str_len(s), from = 0;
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
    write_string_escaped(v);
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

// Nothing here allocates, so the chain is walked without a collection.
Value bi_portal_save(Value args) {
  char name[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "portal-save"), name)) return VAL_FALSE;
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return VAL_FALSE;
  ssize_t r = write(fd, s_portal_v1, PORTAL_V1_LEN);
  (void)r;
  int saved_fd = output_fd;
  output_fd = fd;
  std::unordered_set<Value> path;
  for (EnvNode* n = global_env; n; n = n->next) {
    if (is_procedure(n->val)) continue;
    bool escapes = false;
    path.clear();
    if (!symbol_reads_back(n->sym) || !value_writable(n->val, path, escapes)) continue;
    out_text("(define ");
    scheme_print(n->sym);
    out_text(" (quote ");
    if (escapes)
      write_escaped(n->val);
    else
      scheme_print(n->val);
    out_text("))\n");
  }
  output_fd = saved_fd;
  close(fd);
  return VAL_VOID;
}

// A file that begins with ";;" must begin with the header line; any other
// file is loaded as ordinary source.
Value bi_portal_resume(Value args) {
  char name[FNAME_BUF_SIZE];
  Value rest = args;
  if (!copy_fname_to_stack(arg_string(rest, "portal-resume"), name)) return VAL_FALSE;
  int fd = open(name, O_RDONLY);
  if (fd < 0) return VAL_FALSE;
  char head[PORTAL_PEEK];
  ssize_t n = read(fd, head, sizeof(head));
  close(fd);
  if (n >= 2 && head[0] == ';' && head[1] == ';' &&
      (n < static_cast<ssize_t>(PORTAL_V1_LEN) || memcmp(head, s_portal_v1, PORTAL_V1_LEN) != 0))
    return VAL_FALSE;
  return bi_load(args);
}
#endif
