// format: a template whose directives (~a, ~s, ~%, ~~) take the values in
// turn, written to standard output, to a port, or into a new string.
#include "io/format.h"

#include <cstring>

#include "core/args.h"
#include "core/object.h"
#include "io/printer.h"
#include "io/string_port.h"

// Checks the whole template, and counts the values its directives take,
// before anything is written, so that a wrong template writes nothing.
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

// Writes the template with its directives replaced, where the printer writes.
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

// The destination: #f (or a template in its place) a new string, gathered
// in a string port of its own; #t standard output; a port that port.
Value bi_format(Value args) {
  Value dest = arg_pop(args, "format");
  Value fmt = is_string(dest) ? dest : arg_string(args, "format");
  if (is_string(dest)) dest = VAL_FALSE;
  if (dest != VAL_FALSE && dest != VAL_TRUE && !is_port(dest))
    die_error_value("format", "not a port", dest);
  check_template(fmt, args);
  if (dest == VAL_FALSE) {
    volatile Value port = string_port_open_output();
    {
      OutputSwitch to(make_pair(port, VAL_NIL), "format");
      write_template(fmt, args);
    }
    return make_string(string_port_gathered(port), string_port_gathered_count(port));
  }
  OutputSwitch to(make_pair(dest == VAL_TRUE ? encode_port(1) : dest, VAL_NIL), "format");
  write_template(fmt, args);
  return VAL_VOID;
}
