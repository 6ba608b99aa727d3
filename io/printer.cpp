// Printed forms of values.
//
// Rendering goes through out_write into one of three places: straight to
// output_fd (no print in progress), into the gathered output of the print
// in progress (written when the print ends, or whenever it fills up), or
// into the cut form of an error message, which stops taking bytes once it
// has enough and makes the rest of the rendering return at once.
#include "io/printer.h"

#include <errno.h>
#include <unistd.h>

#include <unordered_set>

#include "core/args.h"
#include "core/stack.h"
#include "io/process.h"
#include "io/string_port.h"
#include "io/write_fully.h"

int output_fd = 1;
Value output_string_port = VAL_NIL;
char out_stdout_last_byte = '\n';

static char num_buf[64];

namespace {
// The bytes of the prints in progress, written when the outermost ends.
struct Gather {
  char buf[PRINT_GATHER_BYTES];
  size_t len;
  int depth;  // prints in progress; nested ones add to the outermost
};

// The cut form being rendered (print_cut): where it goes, how much fits, and
// whether something was left out.
struct Cut {
  bool on;
  char* out;
  size_t len, cap;
  bool short_of_room;
};
}  // namespace

static Gather gathered;
static Cut cut;

// Writes all the bytes, continuing after a short write (a signal can cut
// one short); stops at an error, as a lost token would be lost. Standard
// output whose reader has gone ends the program; any other port whose
// reader has gone takes the bytes silently. A string port takes them all.
static void write_out(const char* bytes, size_t len) {
  if (output_fd == OUTPUT_TO_STRING_PORT) return string_port_write(output_string_port, bytes, len);
  if (output_fd == 1 && len > 0) out_stdout_last_byte = bytes[len - 1];
  if (!write_fully(output_fd, bytes, len, OnInterrupt::STOP) && errno == EPIPE && output_fd == 1)
    process_output_gone();
}

// The buffer is emptied before it is written, so that an error raised by
// the write (standard output gone) does not write it again.
static void gather_flush() {
  size_t len = gathered.len;
  gathered.len = 0;
  if (len) write_out(gathered.buf, len);
}

static void cut_append(const char* bytes, size_t len) {
  if (cut.short_of_room) return;
  for (size_t i = 0; i < len; i++) {
    if (bytes[i] == '\n' || cut.len == cut.cap) {
      cut.short_of_room = true;
      return;
    }
    cut.out[cut.len++] = bytes[i];
  }
}

void out_write(const char* bytes, size_t len) {
  if (cut.on) {
    cut_append(bytes, len);
  } else if (gathered.depth == 0) {
    write_out(bytes, len);
  } else if (len <= PRINT_GATHER_BYTES - gathered.len) {
    memcpy(gathered.buf + gathered.len, bytes, len);
    gathered.len += len;
  } else {
    gather_flush();
    if (len < PRINT_GATHER_BYTES) {
      memcpy(gathered.buf, bytes, len);
      gathered.len = len;
    } else {
      write_out(bytes, len);
    }
  }
}

PrintGather::PrintGather() { gathered.depth++; }

PrintGather::~PrintGather() {
  if (--gathered.depth == 0) gather_flush();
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

// Writes the decimal form of n ("-" first when negative).
static void print_int64(int64_t n) {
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
// A cut form needs no such guard: it stops at its length.
static std::unordered_set<Value> printing;

[[noreturn]] static void die_circular() { die_error("write", "circular structure"); }

// Marks v as being printed for the guard's lifetime.
class PrintingGuard {
 public:
  explicit PrintingGuard(Value v) : v_(cut.on ? 0 : v) {
    if (v_ && !printing.insert(v_).second) die_circular();
  }
  ~PrintingGuard() {
    if (v_) printing.erase(v_);
  }
  PrintingGuard(const PrintingGuard&) = delete;
  PrintingGuard& operator=(const PrintingGuard&) = delete;

 private:
  Value v_;
};

static void print_value(Value v);

static void print_list(Value p) {
  PrintingGuard guard(p);
  out_text("(");
  print_value(car(p));
  Value r = cdr(p);
  Value slow = p;
  for (bool advance = false; !cut.short_of_room; advance = !advance) {
    if (r == VAL_NIL) {
      out_text(")");
      return;
    }
    if (!is_pair(r)) {
      out_text(" . ");
      print_value(r);
      out_text(")");
      return;
    }
    if (!cut.on && (r == slow || r == p)) die_circular();
    out_text(" ");
    print_value(car(r));
    r = cdr(r);
    if (advance) slow = cdr(slow);
  }
}

static void print_value(Value v) {
  if (cut.on) {
    if (cut.short_of_room) return;
  } else {
    stack_check("write");
  }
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
      else if (v == VAL_EOF)
        out_text("#<eof>");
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
  } else if (is_error_object(v)) {
    out_text("#<error-object>");
  } else if (is_string_port(v)) {
    out_text("#<port>");
  } else {
    PrintingGuard guard(v);
    out_text("#(");
    uint64_t n = vec_count(v);
    for (uint64_t i = 0; i < n && !cut.short_of_room; i++) {
      if (i) out_text(" ");
      print_value(vec_items(v)[i]);
    }
    out_text(")");
  }
}

void scheme_print(Value v) {
  PrintGather gather;
  print_value(v);
}

void scheme_display(Value v) {
  PrintGather gather;
  if (is_string(v))
    out_write(str_bytes(v), str_len(v));
  else
    print_value(v);
}

void scheme_print_line(Value v) {
  PrintGather gather;
  print_value(v);
  out_text("\n");
}

size_t print_cut(Value v, char* out, size_t cap) {
  static constexpr char ellipsis[] = "...";
  constexpr size_t ELLIPSIS_LEN = sizeof(ellipsis) - 1;
  if (cut.on || cap <= ELLIPSIS_LEN) return 0;  // a message about a message: no value
  cut.on = true;
  cut.out = out;
  cut.len = 0;
  cut.cap = cap;
  cut.short_of_room = false;
  print_value(v);
  if (cut.short_of_room) {
    if (cut.len > cap - ELLIPSIS_LEN) cut.len = cap - ELLIPSIS_LEN;
    memcpy(out + cut.len, ellipsis, ELLIPSIS_LEN);
    cut.len += ELLIPSIS_LEN;
  }
  cut.on = false;
  cut.short_of_room = false;
  return cut.len;
}

// Writes what a print in progress has gathered, and forgets the print (for
// the fatal path, which abandons it).
static void print_abandon() {
  gather_flush();
  gathered.depth = 0;
  printing.clear();
}

OutputSwitch::OutputSwitch(Value port_args, const char* who)
    : saved_fd_(output_fd), saved_port_(output_string_port) {
  Value port = is_pair(port_args) ? car(port_args) : VAL_VOID;
  if (is_string_port(port)) {
    string_port_check(port, SP_OUTPUT, who);
    output_fd = OUTPUT_TO_STRING_PORT;
    output_string_port = port;
    return;
  }
  int fd = decode_port(port);
  output_fd = fd >= 0 ? fd : 1;
}

OutputSwitch::~OutputSwitch() {
  output_fd = saved_fd_;
  output_string_port = saved_port_;
}

// Runs `print` with the output pointed at the port the port argument selects
// and gathered, then points it back.
template <typename F>
static Value print_to(Value port_args, const char* who, F print) {
  OutputSwitch to(port_args, who);
  PrintGather gather;
  print();
  return VAL_VOID;
}

Value bi_display(Value args) {
  Value v = arg_pop(args, "display");
  return print_to(args, "display", [v] { scheme_display(v); });
}

Value bi_write(Value args) {
  Value v = arg_pop(args, "write");
  return print_to(args, "write", [v] { print_value(v); });
}

Value bi_newline(Value args) {
  return print_to(args, "newline", [] { out_text("\n"); });
}

// The fatal path shows values in this printer's cut form, and writes what a
// print had gathered before the message, so that the two keep their order.
static const bool fatal_hooks_installed = [] {
  fatal_value_renderer = print_cut;
  fatal_before_message = print_abandon;
  return true;
}();
