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

[[noreturn]] static void write_and_exit(const char* buf, size_t len) {
  if (fatal_before_message) fatal_before_message();
  ssize_t r = write(2, buf, len);
  (void)r;
  if (fatal_after_message) fatal_after_message();
  if (fatal_recovery) siglongjmp(*fatal_recovery, 1);
  _exit(1);
}

[[noreturn]] void die_text(const char* msg) { write_and_exit(msg, strlen(msg)); }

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

[[noreturn]] void interrupt_raise() {
  interrupt_pending = 0;
  die_text(err_interrupted);
}
