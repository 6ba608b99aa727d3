// The reader: bytes to data. It never reports a syntax error; the one
// failure is a string literal longer than its buffer.
#include "io/reader.h"

#include <unistd.h>

#include <cstring>

#include "build/config.h"
#include "core/fatal.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "io/port_buffer.h"

// The current text and the reader's place in it. On standard input the
// place is in input_pos and input_end only while scheme_read reads there;
// between reads it is kept in descriptor 0's buffer (reader_unread).
static char input_buf[INPUT_BUF_SIZE];  // receives standard input
const char* input_buf_ptr = input_buf;  // start of the current text
static int64_t input_pos;               // next unread byte of the current text
static int64_t input_end;               // valid bytes of the current text
static int64_t input_is_file;           // 1: fixed text; 0: standard input

int64_t (*input_refill_hook)(char* buf, int64_t cap);
uint32_t (*reader_source_hook)(const char* name, size_t len);
void (*reader_list_hook)(Value pair, uint32_t source, int64_t line);
void (*reader_datum_hook)(uint32_t source, int64_t line);

static constexpr char s_stdin_name[] = "<stdin>";  // standard input's name in the notes

static bool stdin_refill(PortBuffer& b);

namespace {
// Standard input, as the reader reads it.
struct StandardInput {
  // Its bytes: descriptor 0's buffer (io/port_buffer.h), which read-line,
  // read, tcp-recv and wait-for-input share with the reader: what the reader
  // has taken from descriptor 0 and not read yet is what they take next, and
  // the other way round. The buffer holds standard input's place, except
  // while scheme_read reads it: then input_pos and input_end do (`held`),
  // and the buffer has it back when the read ends or is given up.
  PortBuffer buffer;
  bool held = false;
  // Set once any byte has arrived: only the first bytes of the stream can be
  // a script's "#!" line.
  bool started = false;
  // Set once read(2) has reported its end during the current datum: the rest
  // of that datum sees end of input without asking again, so one Ctrl-D at a
  // terminal is enough. The next datum asks standard input anew.
  bool eof_seen = false;
  ReaderLines saved_lines{};  // its lines while the reader is away from it
};
}  // namespace

static StandardInput stdin_state = {
    {0, 0, static_cast<uint32_t>(INPUT_BUF_SIZE), 0, false, stdin_refill, input_buf}};

// Where the datum the reader last returned was left open by the end of a
// fixed text: -1 when it was not.
static int64_t open_offset = -1;
static bool open_is_string;

static constexpr int SYMBOL_CUT = READER_SYMBOL_CUT;
static constexpr int DOT_SYMBOL_CUT = static_cast<int>(SYM_NAME_MAX);  // longest period-led one
static constexpr int STRING_MAX = READER_STRING_MAX;
static char sym_buf[256];
static char str_buf[4096];

inline constexpr char err_str_overflow[] =
    "Error: scheme_read: string literal exceeds 4080-byte buffer\n";
static_assert(sizeof(err_str_overflow) - 1 == 60);

[[noreturn]] static void die_str_overflow() { die_text(err_str_overflow); }

static ReaderLines lines;  // of the current text

void reader_init() {
  stdin_state.buffer.start = stdin_state.buffer.end = 0;
  port_buffer_share(stdin_state.buffer);
  input_buf_ptr = input_buf;
  input_pos = input_end = 0;
  input_is_file = 0;
  uint32_t source = 0;
  if (reader_source_hook) source = reader_source_hook(s_stdin_name, sizeof s_stdin_name - 1);
  lines = {0, 1, source};
}

// Counts the line feeds of `buf` from where the count `l` last stopped up to
// `upto`.
static void count_lines(ReaderLines& l, const char* buf, int64_t upto) {
  for (; l.pos < upto; l.pos++)
    if (buf[l.pos] == '\n') l.line++;
}

// The line of input_pos, counted on from where the last count stopped.
static int64_t line_here() {
  count_lines(lines, input_buf_ptr, input_pos);
  return lines.line;
}

// scheme_read takes standard input's place from its buffer, and gives it back.
static void stdin_hold() {
  if (stdin_state.held) return;  // a read given up: input_pos and input_end are still its place
  input_pos = stdin_state.buffer.start;
  input_end = stdin_state.buffer.end;
  stdin_state.held = true;
}

static void stdin_release() {
  if (!stdin_state.held) return;
  stdin_state.buffer.start = static_cast<uint32_t>(input_pos);
  stdin_state.buffer.end = static_cast<uint32_t>(input_end);
  stdin_state.held = false;
}

// Keeps standard input's place, the reader being on it and about to leave.
static void keep_stdin_place() {
  stdin_release();
  stdin_state.saved_lines = lines;
}

// Puts the reader on standard input where its buffer stands.
static void enter_stdin() {
  input_buf_ptr = input_buf;
  input_pos = stdin_state.buffer.start;
  input_end = stdin_state.buffer.end;
  input_is_file = 0;
  lines = stdin_state.saved_lines;
}

InputSwitch::InputSwitch(const char* text, int64_t len, const char* name, size_t name_len,
                         int64_t first_line)
    : saved_buf_(input_buf_ptr),
      saved_pos_(input_pos),
      saved_end_(input_end),
      saved_is_file_(input_is_file),
      saved_lines_(lines) {
  if (!input_is_file) keep_stdin_place();
  input_buf_ptr = text;
  input_pos = 0;
  input_end = len;
  input_is_file = 1;
  lines = {0, first_line, name && reader_source_hook ? reader_source_hook(name, name_len) : 0};
}

// Back on standard input, its place is its buffer's, which a read-line on
// descriptor 0 may have moved on.
InputSwitch::~InputSwitch() {
  if (!saved_is_file_) {
    enter_stdin();
    return;
  }
  input_buf_ptr = saved_buf_;
  input_pos = saved_pos_;
  input_end = saved_end_;
  input_is_file = saved_is_file_;
  lines = saved_lines_;
}

// Puts the reader back on standard input where its buffer stands, whatever
// switches are still in force; nothing when it reads standard input already.
static void reader_return_to_stdin() {
  stdin_release();
  if (input_is_file) enter_stdin();
}

bool scheme_read_stdin(Value& out) {
  if (!input_is_file) return scheme_read(out);
  ReaderPlace text = reader_place();
  reader_return_to_stdin();
  bool found = scheme_read(out);
  reader_return_to(text);
  return found;
}

ReaderPlace reader_place() { return {input_buf_ptr, input_pos, input_end, input_is_file, lines}; }

void reader_return_to(const ReaderPlace& place) {
  if (!place.is_file) {
    reader_return_to_stdin();
    return;
  }
  if (!input_is_file) keep_stdin_place();
  input_buf_ptr = place.buf;
  input_pos = place.pos;
  input_end = place.end;
  input_is_file = place.is_file;
  lines = place.lines;
}

void reader_unread(const char*& bytes, int64_t& n) {
  if (input_is_file || stdin_state.held) {
    bytes = input_buf_ptr + input_pos;
    n = input_end - input_pos;
  } else {
    bytes = input_buf + stdin_state.buffer.start;
    n = stdin_state.buffer.end - stdin_state.buffer.start;
  }
}

// The lines of standard input, wherever the reader is reading now.
static ReaderLines& stdin_lines() { return input_is_file ? stdin_state.saved_lines : lines; }

// Counts the lines of standard input's bytes up to `end` that are not
// counted yet, before the buffer that holds them is filled anew.
static void stdin_lines_flush(int64_t end) {
  ReaderLines& l = stdin_lines();
  if (l.source) count_lines(l, input_buf, end);
}

void reader_restart_stdin(bool drop_unread) {
  reader_return_to_stdin();
  if (drop_unread) {
    stdin_lines_flush(stdin_state.buffer.end);
    stdin_state.buffer.start = stdin_state.buffer.end = 0;
    lines.pos = 0;
  }
  stdin_state.eof_seen = false;
}

// The reader's own refill, while it reads standard input. A "#!" first
// line of standard input is skipped, as in a file, also when it spans
// several refills.
static bool refill() {
  if (input_is_file || stdin_state.eof_seen) return false;
  stdin_lines_flush(input_end);
  bool skipping = false;
  for (;;) {
    int64_t n = input_refill_hook ? input_refill_hook(input_buf, INPUT_BUF_SIZE)
                                  : read(0, input_buf, INPUT_BUF_SIZE);
    if (n <= 0) {
      stdin_state.eof_seen = true;
      return false;
    }
    input_pos = lines.pos = 0;
    input_end = n;
    if (!stdin_state.started) skipping = n >= 2 && input_buf[0] == '#' && input_buf[1] == '!';
    stdin_state.started = true;
    if (!skipping) return true;
    const void* nl = memchr(input_buf, '\n', static_cast<size_t>(n));
    if (!nl) continue;
    input_pos = static_cast<const char*>(nl) - input_buf + 1;
    if (input_pos < input_end) return true;
    skipping = false;
  }
}

// The refill of everything else that reads descriptor 0: one read(2),
// neither through the line editor nor past a "#!" line.
static bool stdin_refill(PortBuffer& b) {
  stdin_lines_flush(b.end);
  ssize_t n = read(0, input_buf, INPUT_BUF_SIZE);
  if (n <= 0) return false;
  stdin_lines().pos = 0;
  stdin_state.started = true;
  b.start = 0;
  b.end = static_cast<uint32_t>(n);
  return true;
}

static void note_open(int64_t offset, bool is_string) {
  if (input_is_file && !open_is_string) {
    open_offset = offset;
    open_is_string = is_string;
  }
}

bool reader_left_open(int64_t& offset, bool& is_string) {
  offset = open_offset;
  is_string = open_is_string;
  return open_offset >= 0;
}

static inline int peek_char() {
  if (input_pos < input_end || refill()) return static_cast<uint8_t>(input_buf_ptr[input_pos]);
  return -1;
}

static inline int read_char() {
  int c = peek_char();
  if (c >= 0) input_pos++;
  return c;
}

static inline bool is_ws(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
static inline bool is_symbol_end(int c) {
  return c < 0 || is_ws(c) || c == '(' || c == ')' || c == ';' || c == '"';
}
static inline bool is_number_end(int c) {
  return c < 0 || c <= 0x20 || c >= 0x80 || c == '(' || c == ')' || c == ';' || c == '"' ||
         c == '\'';
}
static inline bool is_dot_follower(int c) {
  return c < 0 || c == ' ' || c == '\t' || c == '\n' || c == ')';
}
static inline bool is_dot_symbol_end(int c) { return c < 0 || c == ' ' || c == '(' || c == ')'; }

static void skip_ws() {
  for (;;) {
    int c = peek_char();
    if (is_ws(c)) {
      input_pos++;
    } else if (c == ';') {
      do c = read_char();
      while (c >= 0 && c != '\n');
    } else {
      return;
    }
  }
}

// Collects symbol bytes after the `len` already in sym_buf, up to `cut`.
static Value read_symbol_rest(int len, bool (*ends)(int), int cut = SYMBOL_CUT) {
  while (len < cut) {
    int c = peek_char();
    if (ends(c)) break;
    sym_buf[len++] = static_cast<char>(c);
    input_pos++;
  }
  return intern_symbol(sym_buf, len);
}

static Value read_string_literal() {
  int64_t start = input_pos - 1;
  int len = 0;
  for (;;) {
    int c = read_char();
    if (c < 0) note_open(start, true);
    if (c < 0 || c == '"') break;
    if (c == '\\') {
      int e = read_char();
      if (e < 0) {
        note_open(start, true);
        break;
      }
      c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? 0 : e;
    }
    if (len == STRING_MAX) die_str_overflow();
    str_buf[len++] = static_cast<char>(c);
  }
  return make_string(str_buf, len);
}

static bool read_datum(Value& out);

// A datum where one is required: end of input reads as the fixnum 0.
static Value read_required() {
  Value v;
  return read_datum(v) ? v : make_int(0);
}

static Value list_of_two(Value a, Value b) { return make_pair(a, make_pair(b, VAL_NIL)); }

// The elements after an opening parenthesis, up to and including the
// closing one. Elements are read iteratively; nesting recurses.
static Value read_list_elems() {
  stack_check("scheme_read");
  int64_t start = input_pos - 1;
  ListBuilder elems;
  for (;;) {
    skip_ws();
    int c = peek_char();
    Value elem;
    if (c < 0) {
      note_open(start, false);
      break;
    }
    if (c == ')') {
      input_pos++;
      break;
    }
    if (c == '.') {
      input_pos++;
      if (is_dot_follower(peek_char())) {
        Value t = read_required();
        skip_ws();
        int after = peek_char();
        if (after == ')') input_pos++;
        if (after < 0) note_open(start, false);
        return elems.finish(t);
      }
      // A period-led symbol inside a list has no 250-byte cut; it stops at
      // the longest name a symbol holds, and the rest is read as the next
      // element, as for an ordinary token.
      sym_buf[0] = '.';
      elem = read_symbol_rest(1, is_dot_symbol_end, DOT_SYMBOL_CUT);
    } else {
      elem = read_required();
    }
    elems.push(elem);
  }
  return elems.head;
}

// The vector holding a list's elements; a dotted tail is left out.
static Value list_to_vector_reader(Value list) {
  uint64_t n = 0;
  for (Value l = list; is_pair(l); l = cdr(l)) n++;
  Value v = make_vector(n, VAL_NIL);
  Value* items = vec_items(v);
  for (Value l = list; is_pair(l); l = cdr(l)) *items++ = car(l);
  return v;
}

static Value read_number_or_symbol() {
  uint64_t value = 0;
  int len = 0;
  int c;
  while (is_digit(c = peek_char())) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (len < SYMBOL_CUT) sym_buf[len++] = static_cast<char>(c);
    input_pos++;
  }
  if (is_number_end(c)) return make_int(static_cast<int64_t>(value));
  return read_symbol_rest(len, is_symbol_end);
}

static Value read_minus() {
  input_pos++;
  if (!is_digit(peek_char())) {
    sym_buf[0] = '-';
    return read_symbol_rest(1, is_symbol_end);
  }
  uint64_t value = 0;
  int c;
  while (is_digit(c = peek_char())) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    input_pos++;
  }
  return make_int(static_cast<int64_t>(0 - value));
}

static bool read_datum(Value& out) {
  stack_check("scheme_read");
  for (;;) {
    skip_ws();
    int c = peek_char();
    switch (c) {
      case -1:
        return false;
      case '(': {
        int64_t line = lines.source ? line_here() : 0;
        input_pos++;
        out = read_list_elems();
        if (line) reader_list_hook(out, lines.source, line);
        return true;
      }
      case ')':
        input_pos++;
        continue;
      case '\'':
        input_pos++;
        out = list_of_two(sym_quote_val, read_required());
        return true;
      case '"':
        input_pos++;
        out = read_string_literal();
        return true;
      case '#': {
        input_pos++;
        int k = read_char();
        if (k == 't') {
          out = VAL_TRUE;
        } else if (k == 'f') {
          out = VAL_FALSE;
        } else if (k == '(') {
          Value list = read_list_elems();
          out = list_to_vector_reader(list);
        } else {
          out = VAL_VOID;
        }
        return true;
      }
      case '-':
        out = read_minus();
        return true;
      default:
        break;
    }
    if constexpr (BUILD_FULL) {
      if (c == '`') {
        input_pos++;
        out = list_of_two(sym_quasiquote_val, read_required());
        return true;
      }
      if (c == ',') {
        input_pos++;
        Value head = sym_unquote_val;
        if (peek_char() == '@') {
          input_pos++;
          head = sym_unquote_spl_val;
        }
        out = list_of_two(head, read_required());
        return true;
      }
    }
    out = is_digit(c) ? read_number_or_symbol() : read_symbol_rest(0, is_symbol_end);
    return true;
  }
}

bool scheme_read(Value& out) {
  bool on_stdin = !input_is_file;
  if (on_stdin) stdin_hold();
  stdin_state.eof_seen = false;
  open_offset = -1;
  open_is_string = false;
  if (lines.source) {  // note where the datum begins, past blanks and stray ')'
    for (skip_ws(); peek_char() == ')'; skip_ws()) input_pos++;
    reader_datum_hook(lines.source, line_here());
  } else if (reader_datum_hook) {
    reader_datum_hook(0, 0);  // a text whose lines are not noted
  }
  bool found = read_datum(out);
  if (on_stdin) {
    stdin_release();
    stdin_state.buffer.after_datum = found;
  }
  return found;
}
