// Strings, characters, symbol conversions and gensym. Strings never change
// once built; every builtin here that returns a string makes a new one.
#include "lib/strings.h"

#include <cstring>

#include "core/args.h"
#include "core/object.h"
#include "core/symbol.h"
#include "io/printer.h"

static uint64_t gensym_counter;  // numbers the next gensym name, from 0

// A string argument that must hold at least one byte (a character).
static Value arg_char(Value& args, const char* who) {
  Value s = arg_string(args, who);
  if (str_len(s) == 0) die_error(who, "empty string");
  return s;
}

static uint8_t first_byte(Value s) { return static_cast<uint8_t>(str_bytes(s)[0]); }

Value bi_string_length(Value args) {
  Value s = arg_string(args, "string-length");
  return make_int(static_cast<int64_t>(str_len(s)));
}

Value bi_string_ref(Value args) {
  Value s = arg_string(args, "string-ref");
  int64_t k = arg_int(args, "string-ref");
  if (k < 0 || static_cast<uint64_t>(k) >= str_len(s))
    die_error_value("string-ref", "index out of range", make_int(k));
  char byte = str_bytes(s)[k];
  return make_string(&byte, 1);
}

// Two passes over the arguments: the first checks them and sums their
// lengths, so the result is allocated once; the second copies. The argument
// list stays in `args` across the allocation, which keeps every source alive.
Value bi_string_append(Value args) {
  uint64_t total = 0;
  Value rest = args, s;
  while (list_step(rest, s, "string-append", args)) {
    if (!is_string(s)) die_error_value("string-append", "not a string", s);
    total += str_len(s);
  }
  Value result = make_string_uninit(total);
  char* out = str_bytes(result);
  for (rest = args; is_pair(rest); rest = cdr(rest)) {
    s = car(rest);
    uint64_t len = str_len(s);
    if (len) memcpy(out, str_bytes(s), len);
    out += len;
  }
  return result;
}

Value bi_string_eqp(Value args) {
  Value a = arg_string(args, "string=?");
  Value b = arg_string(args, "string=?");
  uint64_t len = str_len(a);
  return make_bool(len == str_len(b) && memcmp(str_bytes(a), str_bytes(b), len) == 0);
}

Value bi_number_to_string(Value args) {
  int64_t n = arg_int(args, "number->string");
  char num_buf[64];
  char* end = num_buf + sizeof(num_buf);
  uint64_t magnitude = static_cast<uint64_t>(n);
  if (n < 0) magnitude = 0 - magnitude;
  char* p = format_magnitude(magnitude, end);
  if (n < 0) *--p = '-';
  return make_string(p, static_cast<uint64_t>(end - p));
}

// Decimal digits after an optional "-"; anything else is no number. The
// accumulator wraps in 64 bits and the fixnum keeps the low 61 of them.
Value bi_string_to_number(Value args) {
  Value s = arg_string(args, "string->number");
  const char* p = str_bytes(s);
  uint64_t len = str_len(s), i = 0;
  bool negative = len > 0 && p[0] == '-';
  if (negative) i = 1;
  uint64_t acc = 0;
  for (; i < len; i++) {
    uint8_t b = static_cast<uint8_t>(p[i]);
    if (b < '0' || b > '9') return VAL_FALSE;
    acc = acc * 10 + (b - '0');
  }
  if (negative) acc = 0 - acc;
  return make_int(static_cast<int64_t>(acc));
}

Value bi_char_to_integer(Value args) {
  return make_int(first_byte(arg_char(args, "char->integer")));
}

Value bi_integer_to_char(Value args) {
  char byte = static_cast<char>(arg_int(args, "integer->char") & 0xff);
  return make_string(&byte, 1);
}

Value bi_char_alphabeticp(Value args) {
  uint8_t b = first_byte(arg_char(args, "char-alphabetic?"));
  return make_bool((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'));
}

Value bi_char_numericp(Value args) {
  uint8_t b = first_byte(arg_char(args, "char-numeric?"));
  return make_bool(b >= '0' && b <= '9');
}

// The source string is read only after the result is allocated; `s` keeps
// it alive meanwhile.
Value bi_substring(Value args) {
  Value s = arg_string(args, "substring");
  int64_t start = arg_int(args, "substring");
  int64_t end = arg_int(args, "substring");
  if (start < 0 || start > end) die_error_value("substring", "index out of range", make_int(start));
  if (static_cast<uint64_t>(end) > str_len(s))
    die_error_value("substring", "index out of range", make_int(end));
  uint64_t len = static_cast<uint64_t>(end - start);
  Value result = make_string_uninit(len);
  if (len) memcpy(str_bytes(result), str_bytes(s) + start, len);
  return result;
}

Value bi_symbol_to_string(Value args) {
  Value sym = arg_symbol(args, "symbol->string");
  uint64_t len = sym_len(sym);
  Value result = make_string_uninit(len);
  if (len) memcpy(str_bytes(result), sym_name(sym), len);
  return result;
}

// Interning copies the bytes only after allocating the symbol; `s` keeps the
// string alive until then.
Value bi_string_to_symbol(Value args) {
  Value s = arg_string(args, "string->symbol");
  Value sym = intern_symbol(str_bytes(s), str_len(s), "string->symbol");
  return sym;
}

// The name "g" and the counter's decimal digits, laid out length-prefixed.
// A name that is interned already (read from source, made by string->symbol,
// or brought back by a resume) is passed over, so a gensym is always a
// symbol that did not exist before the call.
Value bi_gensym(Value) {
  unsigned char num_buf_lp[64];
  for (;;) {
    uint64_t n = gensym_counter++;
    char num_buf[64];
    char* end = num_buf + sizeof(num_buf);
    char* digits = format_magnitude(n, end);
    uint64_t len = static_cast<uint64_t>(end - digits);
    num_buf_lp[0] = static_cast<unsigned char>(len + 1);
    num_buf_lp[1] = 'g';
    memcpy(num_buf_lp + 2, digits, len);
    if (!symbol_interned(reinterpret_cast<const char*>(num_buf_lp + 1), num_buf_lp[0])) break;
  }
  return intern_static(num_buf_lp);
}

// ---------------------------------------------------------------------------
// Ordering, case, splitting, joining and searching.

// Byte order, unsigned; a proper prefix sorts first.
static int compare_strings(Value a, Value b) {
  uint64_t la = str_len(a), lb = str_len(b);
  int c = memcmp(str_bytes(a), str_bytes(b), la < lb ? la : lb);
  if (c != 0) return c;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

Value bi_string_ltp(Value args) {
  Value a = arg_string(args, "string<?");
  Value b = arg_string(args, "string<?");
  return make_bool(compare_strings(a, b) < 0);
}

Value bi_string_gtp(Value args) {
  Value a = arg_string(args, "string>?");
  Value b = arg_string(args, "string>?");
  return make_bool(compare_strings(a, b) > 0);
}

// A copy with the ASCII letters of one case turned into the other; every
// other byte stays as it is.
static Value string_recase(Value s, char from_a, char from_z, int shift) {
  uint64_t len = str_len(s);
  Value result = make_string_uninit(len);
  const char* in = str_bytes(s);
  char* out = str_bytes(result);
  for (uint64_t i = 0; i < len; i++)
    out[i] = in[i] >= from_a && in[i] <= from_z ? static_cast<char>(in[i] + shift) : in[i];
  return result;
}

Value bi_string_upcase(Value args) {
  return string_recase(arg_string(args, "string-upcase"), 'a', 'z', 'A' - 'a');
}

Value bi_string_downcase(Value args) {
  return string_recase(arg_string(args, "string-downcase"), 'A', 'Z', 'a' - 'A');
}

// The offset of the first `sub` in s at or after `from`, or -1.
static int64_t string_find(Value s, Value sub, uint64_t from) {
  uint64_t len = str_len(s), sub_len = str_len(sub);
  if (sub_len > len || from > len - sub_len) return -1;
  const char* base = str_bytes(s);
  const void* at = memmem(base + from, len - from, str_bytes(sub), sub_len);
  return at ? static_cast<const char*>(at) - base : -1;
}

// The fields between the delimiters, empty ones kept: n delimiters give n + 1
// fields. Each field is copied after its string is allocated; `s` keeps the
// source alive meanwhile.
Value bi_string_split(Value args) {
  Value s = arg_string(args, "string-split");
  Value delim = arg_string(args, "string-split");
  if (str_len(delim) == 0) die_error_value("string-split", "empty delimiter", delim);
  ListBuilder out;
  uint64_t start = 0;
  for (;;) {
    int64_t at = string_find(s, delim, start);
    uint64_t end = at < 0 ? str_len(s) : static_cast<uint64_t>(at);
    Value field = make_string_uninit(end - start);
    if (end > start) memcpy(str_bytes(field), str_bytes(s) + start, end - start);
    out.push(field);
    if (at < 0) return out.head;
    start = end + str_len(delim);
  }
}

// Two passes, as string-append: check and measure, then allocate once and copy.
Value bi_string_join(Value args) {
  Value list = arg_list(args, "string-join");
  Value delim = arg_string(args, "string-join");
  uint64_t total = 0, count = 0;
  Value rest = list, s;
  while (list_step(rest, s, "string-join", list)) {
    if (!is_string(s)) die_error_value("string-join", "not a string", s);
    total += str_len(s);
    count++;
  }
  if (count > 1) total += (count - 1) * str_len(delim);
  Value result = make_string_uninit(total);
  char* out = str_bytes(result);
  for (rest = list; is_pair(rest); rest = cdr(rest)) {
    if (rest != list) {
      memcpy(out, str_bytes(delim), str_len(delim));
      out += str_len(delim);
    }
    uint64_t len = str_len(car(rest));
    if (len) memcpy(out, str_bytes(car(rest)), len);
    out += len;
  }
  return result;
}

Value bi_string_contains(Value args) {
  Value s = arg_string(args, "string-contains");
  Value sub = arg_string(args, "string-contains");
  int64_t at = string_find(s, sub, 0);
  return at < 0 ? VAL_FALSE : make_int(at);
}
