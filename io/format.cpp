// format: a template whose directives (~a, ~s, ~%, ~~) take the values in
// turn, written to standard output, to a port, or into a new string.
#include "io/format.h"

#include <cstring>

#include "core/args.h"
#include "core/object.h"
#include "io/printer.h"
#include "io/string_port.h"

// The directive after a tilde; the whole template is checked, and every
// value it takes counted, before anything is written, so a wrong template
// writes nothing.
static void check_template(Value fmt, Value values) {
  const char* t = str_bytes(fmt);
  uint64_t len = str_len(fmt);
  for (uint64_t i = 0; i < len; i++) {
    if (t[i] != '~') continue;
    char d = i + 1 < len ? t[i + 1] : 0;
    if (d == 'a' || d == 's') {
      if (!is_pair(values)) die_error("format", "missing argument");
      values = cdr(values);
    } else if (d != '%' && d != '~') {
      die_error_value("format", "unknown directive", make_string(t + i, i + 1 < len ? 2 : 1));
    }
    i++;
  }
}

// Writes the template with its directives replaced, to output_fd.
static void write_template(Value fmt, Value values) {
  PrintGather gather;
  const char* t = str_bytes(fmt);
  uint64_t len = str_len(fmt), from = 0;
  for (uint64_t i = 0; i < len; i++) {
    if (t[i] != '~') continue;
    out_write(t + from, i - from);
    char d = t[++i];
    if (d == 'a' || d == 's') {
      if (d == 'a')
        scheme_display(car(values));
      else
        scheme_print(car(values));
      values = cdr(values);
    } else {
      out_write(d == '%' ? "\n" : "~", 1);
    }
    from = i + 1;
  }
  out_write(t + from, len - from);
}

// The port that gathers the text of a format to a string: one for the whole
// run, emptied before each use, so that a format that never returns (its
// value cannot be printed) leaves nothing behind. A format writes no
// program code's output, so two never use it at once.
static Value format_scratch;

static StringPort* scratch_port() {
  StringPort* p = string_port_of(format_scratch);
  if (!p) {
    format_scratch = string_port_open_output();
    p = string_port_of(format_scratch);
  }
  p->length = 0;
  return p;
}

// The destination: #f (or a template in its place) a new string, #t
// standard output, a port that port.
Value bi_format(Value args) {
  Value dest = arg_pop(args, "format");
  Value fmt = is_string(dest) ? dest : arg_string(args, "format");
  if (is_string(dest)) dest = VAL_FALSE;
  if (dest != VAL_FALSE && dest != VAL_TRUE && !is_port(dest))
    die_error_value("format", "not a port", dest);
  check_template(fmt, args);
  int saved = output_fd;
  if (dest == VAL_FALSE) {
    scratch_port();
    output_fd = string_port_fd(format_scratch);
    write_template(fmt, args);
    output_fd = saved;
    StringPort* p = string_port_of(format_scratch);
    return make_string(p->bytes, p->length);
  }
  output_fd = dest == VAL_TRUE ? 1 : resolve_output_fd(make_pair(dest, VAL_NIL), "format");
  write_template(fmt, args);
  output_fd = saved;
  return VAL_VOID;
}
