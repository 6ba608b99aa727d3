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
void (*fatal_before_interrupt)();
const char* fatal_about_label;
Value fatal_about_value;

static constexpr char s_error_prefix[] = "Error: ";
static constexpr size_t ERROR_PREFIX_LEN = sizeof(s_error_prefix) - 1;

// `catchable`: the program's handlers may take the error; the message then
// is not written. `interrupt`: the message of Ctrl-C.
[[noreturn]] static void write_and_exit(const char* buf, size_t len, bool catchable = true,
                                        bool interrupt = false) {
  if (fatal_before_message) fatal_before_message();
  if (catchable && fatal_catch && len > ERROR_PREFIX_LEN &&
      memcmp(buf, s_error_prefix, ERROR_PREFIX_LEN) == 0) {
    const char* about = fatal_about_label;
    fatal_about_label = nullptr;  // a handler that takes the error shows no backtrace
    fatal_catch(buf + ERROR_PREFIX_LEN, len - ERROR_PREFIX_LEN - (buf[len - 1] == '\n'));
    fatal_about_label = about;
  }
  if (interrupt && fatal_before_interrupt) fatal_before_interrupt();
  ssize_t r = write(2, buf, len);
  (void)r;
  if (fatal_after_message) fatal_after_message();
  fatal_about_label = nullptr;
  if (fatal_recovery) {
    if (fatal_unwind) fatal_unwind();
    siglongjmp(*fatal_recovery, 1);
  }
  _exit(1);
}

[[noreturn]] void die_text(const char* msg) { write_and_exit(msg, strlen(msg)); }

[[noreturn]] void die_text_about(const char* msg, const char* label, Value v) {
  fatal_about_label = label;
  fatal_about_value = v;
  die_text(msg);
}

size_t fatal_escape(const char* text, size_t len, char* out, size_t cap) {
  static constexpr char hex[] = "0123456789abcdef";
  size_t n = 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) {
      if (n == cap) break;
      out[n++] = static_cast<char>(c);
      continue;
    }
    if (cap - n < 4) break;
    out[n++] = '\\';
    out[n++] = 'x';
    out[n++] = hex[c >> 4];
    out[n++] = hex[c & 15];
  }
  return n;
}

size_t fatal_show_value(Value v, char* out) {
  if (!fatal_value_renderer) return 0;
  char printed[FATAL_VALUE_MAX];
  size_t n = fatal_value_renderer(v, printed, FATAL_VALUE_MAX);
  return fatal_escape(printed, n, out, 4 * FATAL_VALUE_MAX);
}

[[noreturn]] void die_unhandled(const char* msg) { write_and_exit(msg, strlen(msg), false); }

// "Error: WHO: WHAT", then ": " and the value's cut printed form when there
// is a value and a renderer, then the newline; every piece escaped (a name
// in WHAT may come from outside, a file name on the command line).
[[noreturn]] static void die_with(const char* who, const char* what, const Value* v) {
  char buf[1024];
  size_t n = 0;
  // A long text is cut, but the newline always ends the message.
  auto put = [&](const char* s, size_t l) { n += fatal_escape(s, l, buf + n, sizeof(buf) - 1 - n); };
  auto put_text = [&](const char* s) { put(s, strlen(s)); };
  put_text("Error: ");
  put_text(who);
  put_text(": ");
  put_text(what);
  char shown[4 * FATAL_VALUE_MAX];
  size_t shown_len = v ? fatal_show_value(*v, shown) : 0;
  if (v && fatal_value_renderer && sizeof(buf) - 1 - n >= 2 + shown_len) {
    put_text(": ");
    put(shown, shown_len);
  }
  buf[n++] = '\n';
  write_and_exit(buf, n);
}

[[noreturn]] void die_error(const char* who, const char* what) { die_with(who, what, nullptr); }

[[noreturn]] void die_error_value(const char* who, const char* what, Value v) {
  die_with(who, what, &v);
}

[[noreturn]] void die_unbound(Value sym) {
  char buf[sizeof(err_unbound) + 4 * 256 + 1];
  size_t n = sizeof(err_unbound) - 1;
  memcpy(buf, err_unbound, n);
  n += fatal_escape(sym_name(sym), sym_len(sym), buf + n, sizeof(buf) - 1 - n);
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
  n += fatal_escape(text, len, buf + n, room);
  for (; is_pair(values); values = cdr(values)) {
    char shown[4 * FATAL_VALUE_MAX];
    size_t shown_len = fatal_show_value(car(values), shown);
    if (!fatal_value_renderer || sizeof(buf) - 1 - n < 1 + shown_len) break;
    buf[n++] = ' ';
    memcpy(buf + n, shown, shown_len);
    n += shown_len;
  }
  buf[n++] = '\n';
  write_and_exit(buf, n, false);
}

// Ctrl-C stops the program's handlers too: it goes to the prompt.
[[noreturn]] void interrupt_raise() {
  interrupt_pending = 0;
  write_and_exit(err_interrupted, sizeof(err_interrupted) - 1, false, true);
}
