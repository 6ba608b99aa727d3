// Printed forms of values.
#include "io/printer.h"

#include <errno.h>
#include <unistd.h>

#include <unordered_set>

#include "core/args.h"
#include "core/stack.h"
#include "io/process.h"

int output_fd = 1;
char out_stdout_last_byte = '\n';

static char num_buf[64];

// Standard output whose reader has gone ends the program; any other port
// whose reader has gone takes the bytes silently.
void out_write(const char* bytes, size_t len) {
  if (output_fd == 1 && len > 0) out_stdout_last_byte = bytes[len - 1];
  ssize_t r = write(output_fd, bytes, len);
  if (r < 0 && errno == EPIPE && output_fd == 1) process_output_gone();
}

template <size_t N>
static inline void out_text(const char (&s)[N]) {
  out_write(s, N - 1);
}

char* format_magnitude(uint64_t magnitude, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  return p;
}

void print_int64(int64_t n) {
  uint64_t magnitude = static_cast<uint64_t>(n);
  if (n < 0) {
    out_text("-");
    magnitude = 0 - magnitude;
  }
  char* end = num_buf + sizeof(num_buf);
  char* p = format_magnitude(magnitude, end);
  out_write(p, static_cast<size_t>(end - p));
}

// Structures can be circular (vector-set! can store a vector in itself, and
// hash-table-set! can make an entry's value contain the entry), and such a
// structure has no finite printed form. The printer refuses it instead of
// writing forever: the pairs and vectors it is inside of are kept in a set
// (outside the heap; printing never allocates heap objects), and the cdr
// direction of a list is checked with a second pointer moving at half speed.
static std::unordered_set<Value> printing;

[[noreturn]] static void die_circular() { die_error("write", "circular structure"); }

// Marks v as being printed for the guard's lifetime.
class PrintingGuard {
 public:
  explicit PrintingGuard(Value v) : v_(v) {
    if (!printing.insert(v).second) die_circular();
  }
  ~PrintingGuard() { printing.erase(v_); }
  PrintingGuard(const PrintingGuard&) = delete;
  PrintingGuard& operator=(const PrintingGuard&) = delete;

 private:
  Value v_;
};

static void print_list(Value p) {
  PrintingGuard guard(p);
  out_text("(");
  scheme_print(car(p));
  Value r = cdr(p);
  Value slow = p;
  for (bool advance = false;; advance = !advance) {
    if (r == VAL_NIL) {
      out_text(")");
      return;
    }
    if (!is_pair(r)) {
      out_text(" . ");
      scheme_print(r);
      out_text(")");
      return;
    }
    if (r == slow || r == p) die_circular();
    out_text(" ");
    scheme_print(car(r));
    r = cdr(r);
    if (advance) slow = cdr(slow);
  }
}

void scheme_print(Value v) {
  stack_check("write");
  switch (tag_of(v)) {
    case TAG_INT:
      print_int64(int_of(v));
      return;
    case TAG_SPECIAL:
      if (v == VAL_NIL)
        out_text("()");
      else if (v == VAL_TRUE)
        out_text("#t");
      else if (v == VAL_FALSE)
        out_text("#f");
      else if (special_payload(v) >= PORT_SPECIAL_BASE)
        out_text("#<port>");
      else
        out_text("#<void>");
      return;
    case TAG_SYM:
      out_write(sym_name(v), sym_len(v));
      return;
    case TAG_STRING:
      out_text("\"");
      out_write(str_bytes(v), str_len(v));
      out_text("\"");
      return;
    case TAG_CLOSURE:
      out_text("#<procedure>");
      return;
    case TAG_BUILTIN:
      out_text("#<builtin>");
      return;
    case TAG_PAIR:
      print_list(v);
      return;
    default:
      break;
  }
  if (is_hash_table(v)) {
    out_text("#<hash-table>");
  } else if (is_hash_set(v)) {
    out_text("#<hash-set>");
  } else {
    PrintingGuard guard(v);
    out_text("#(");
    uint64_t n = vec_count(v);
    for (uint64_t i = 0; i < n; i++) {
      if (i) out_text(" ");
      scheme_print(vec_items(v)[i]);
    }
    out_text(")");
  }
}

int resolve_output_fd(Value args) {
  if (!is_pair(args)) return 1;
  int fd = decode_port(car(args));
  return fd >= 0 ? fd : 1;
}

// Runs `print` with output_fd pointed at the descriptor the port argument
// selects, then restores it.
template <typename F>
static Value print_to(Value port_args, F print) {
  int saved = output_fd;
  output_fd = resolve_output_fd(port_args);
  print();
  output_fd = saved;
  return VAL_VOID;
}

Value bi_display(Value args) {
  Value v = arg_pop(args, "display");
  return print_to(args, [v] {
    if (is_string(v))
      out_write(str_bytes(v), str_len(v));
    else
      scheme_print(v);
  });
}

Value bi_write(Value args) {
  Value v = arg_pop(args, "write");
  return print_to(args, [v] { scheme_print(v); });
}

Value bi_newline(Value args) {
  return print_to(args, [] { out_text("\n"); });
}
