// Fatal error messages.
#include "core/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

sigjmp_buf* fatal_recovery;
volatile sig_atomic_t interrupt_pending;
size_t (*fatal_value_renderer)(Value v, char* out, size_t cap);
void (*fatal_before_message)();
void (*fatal_after_message)();
void (*fatal_catch)(const char* text, size_t len);
void (*fatal_unwind)();

static constexpr char s_error_prefix[] = "Error: ";
static constexpr size_t ERROR_PREFIX_LEN = sizeof(s_error_prefix) - 1;

// `catchable`: the program's handlers may take the error; the message then
// is not written.
[[noreturn]] static void write_and_exit(const char* buf, size_t len, bool catchable = true) {
  if (fatal_before_message) fatal_before_message();
  if (catchable && fatal_catch && len > ERROR_PREFIX_LEN &&
      memcmp(buf, s_error_prefix, ERROR_PREFIX_LEN) == 0)
    fatal_catch(buf + ERROR_PREFIX_LEN, len - ERROR_PREFIX_LEN - (buf[len - 1] == '\n'));
  ssize_t r = write(2, buf, len);
  (void)r;
  if (fatal_after_message) fatal_after_message();
  if (fatal_recovery) {
    if (fatal_unwind) fatal_unwind();
    siglongjmp(*fatal_recovery, 1);
  }
  _exit(1);
}

[[noreturn]] void die_text(const char* msg) { write_and_exit(msg, strlen(msg)); }

[[noreturn]] void die_unhandled(const char* msg) { write_and_exit(msg, strlen(msg), false); }

// "Error: WHO: WHAT", then ": " and the value's cut printed form when there
// is a value and a renderer, then the newline.
[[noreturn]] static void die_with(const char* who, const char* what, const Value* v) {
  char buf[512];
  size_t n = 0;
  // A long text is cut, but the newline always ends the message.
  auto put = [&](const char* s) {
    size_t l = strlen(s);
    if (l > sizeof(buf) - 1 - n) l = sizeof(buf) - 1 - n;
    memcpy(buf + n, s, l);
    n += l;
  };
  put("Error: ");
  put(who);
  put(": ");
  put(what);
  if (v && fatal_value_renderer && sizeof(buf) - 1 - n >= 2 + FATAL_VALUE_MAX) {
    put(": ");
    n += fatal_value_renderer(*v, buf + n, FATAL_VALUE_MAX);
  }
  buf[n++] = '\n';
  write_and_exit(buf, n);
}

[[noreturn]] void die_error(const char* who, const char* what) { die_with(who, what, nullptr); }

[[noreturn]] void die_error_value(const char* who, const char* what, Value v) {
  die_with(who, what, &v);
}

[[noreturn]] void die_unbound(Value sym) {
  char buf[sizeof(err_unbound) + 256 + 1];
  size_t n = sizeof(err_unbound) - 1;
  memcpy(buf, err_unbound, n);
  size_t len = sym_len(sym);
  memcpy(buf + n, sym_name(sym), len);
  n += len;
  buf[n++] = '\n';
  write_and_exit(buf, n);
}

[[noreturn]] void die_raised(const char* text, size_t len, Value values) {
  static char buf[4096];  // static: the message may be long
  size_t n = ERROR_PREFIX_LEN;
  memcpy(buf, s_error_prefix, n);
  // Room for the newline, and for at least one value after the text.
  size_t room = sizeof(buf) - 1 - n;
  bool any = is_pair(values);
  if (any && room > 1 + FATAL_VALUE_MAX) room -= 1 + FATAL_VALUE_MAX;
  if (len > room) len = room;
  memcpy(buf + n, text, len);
  n += len;
  for (; is_pair(values); values = cdr(values)) {
    if (!fatal_value_renderer || sizeof(buf) - 1 - n < 1 + FATAL_VALUE_MAX) break;
    buf[n++] = ' ';
    n += fatal_value_renderer(car(values), buf + n, FATAL_VALUE_MAX);
  }
  buf[n++] = '\n';
  write_and_exit(buf, n, false);
}

// Ctrl-C stops the program's handlers too: it goes to the prompt.
[[noreturn]] void interrupt_raise() {
  interrupt_pending = 0;
  die_unhandled(err_interrupted);
}
