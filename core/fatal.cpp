// Fatal error messages.
#include "core/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

sigjmp_buf* fatal_recovery;
volatile sig_atomic_t interrupt_pending;

[[noreturn]] static void write_and_exit(const char* buf, size_t len) {
  ssize_t r = write(2, buf, len);
  (void)r;
  // Without a recovery point, _exit ends the process without running exit handlers or flushing
  // stdio buffers.
  if (fatal_recovery) siglongjmp(*fatal_recovery, 1);
  _exit(1);
}

[[noreturn]] void die_text(const char* msg) { write_and_exit(msg, strlen(msg)); }

[[noreturn]] void die_error(const char* who, const char* what) {
  char buf[512];
  size_t n = 0;
  // A long text is cut, but the newline always ends the message.
  auto put = [&](const char* s) {
    size_t l = strlen(s);
    // One byte stays back for the newline: with who "car", 12 bytes are taken, so at most 499 of
    // what fit.
    if (l > sizeof(buf) - 1 - n) l = sizeof(buf) - 1 - n;
    memcpy(buf + n, s, l);
    n += l;
  };
  put("Error: ");
  put(who);
  put(": ");
  put(what);
  buf[n++] = '\n';
  write_and_exit(buf, n);
}

[[noreturn]] void die_unbound(Value sym) {
  // Room for the 25-byte prefix, a name of up to 256 bytes and the newline.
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
  // Cleared first because die_text never returns; a flag left set would still be pending after the
  // jump to the recovery point.
  interrupt_pending = 0;
  die_text(err_interrupted);
}
