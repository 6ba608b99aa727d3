// The line editor: raw terminal mode, key decoding, the redraw of the line,
// completion and the search through the history.
//
// A line is kept as bytes; a character is a UTF-8 lead byte with its
// continuation bytes or any other single byte, so bytes that are not valid
// UTF-8 are kept and shown as they are. A character takes one column, the
// wide characters of East Asian scripts two, combining marks none. A line
// wider than the terminal wraps onto further rows, as the terminal itself
// would wrap it, so that all of it stays on the screen after Enter; a line
// break inside an entry recalled from the history starts a row with the
// continuation prompt. The redraw moves back over what it drew before (up
// its rows, left its columns) rather than to the start of the row. A prompt
// after output that did not end its line starts on the next row, so that the
// output stays in view.
#include "io/line_edit.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/completion.h"
#include "io/line_history.h"
#include "io/printer.h"
#include "io/write_fully.h"

static constexpr int DEFAULT_COLUMNS = 80;  // when the terminal does not say

static const char* continuation_prompt = "";

void line_edit_set_continuation_prompt(const char* prompt) { continuation_prompt = prompt; }

void line_edit_history_open(const char* path) { history_open(path); }

// ---------------------------------------------------------------------------
// The terminal.

static bool is_terminal(int fd) {
  termios t;
  return tcgetattr(fd, &t) == 0;
}

bool line_edit_usable() {
  const char* term = getenv("TERM");
  if (term && strcmp(term, "dumb") == 0) return false;
  return is_terminal(0) && is_terminal(1);
}

static termios saved_mode;

static void write_all(const std::string& s);

// While a line is read the terminal is asked to mark pasted text (bracketed
// paste: ESC [200~ before it, ESC [201~ after it), so that what is pasted
// goes into the line as text; a terminal that does not know the mode
// ignores the request. The mode is off again whenever the program runs.
static constexpr char s_paste_mode_on[] = "\x1b[?2004h";
static constexpr char s_paste_mode_off[] = "\x1b[?2004l";
static constexpr char s_paste_end[] = "[201~";  // after ESC

static bool enter_raw_mode() {
  if (tcgetattr(0, &saved_mode) != 0) return false;
  termios raw = saved_mode;
  raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSADRAIN, &raw) != 0) return false;
  write_all(s_paste_mode_on);
  return true;
}

static void leave_raw_mode() {
  write_all(s_paste_mode_off);
  tcsetattr(0, TCSADRAIN, &saved_mode);
}

static size_t terminal_columns() {
  winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return DEFAULT_COLUMNS;
}

static void write_all(const std::string& s) { write_fully(1, s.data(), s.size(), OnInterrupt::RETRY); }

// A change of the terminal's size (SIGWINCH) while a line is being read
// is passed from the signal handler to the key reader through a pipe, which
// the reader waits on together with the terminal: the signal may be taken
// by any thread, and a pipe is seen whichever one it was. The handler is in
// place only while a line is read, so evaluations never see the signal.
static int resize_pipe[2] = {-1, -1};
static struct sigaction resize_saved;

static void on_resize(int) {
  int saved = errno;
  char b = 0;
  ssize_t r = write(resize_pipe[1], &b, 1);
  (void)r;
  errno = saved;
}

static void watch_resizes() {
  if (resize_pipe[0] < 0 && pipe2(resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    resize_pipe[0] = resize_pipe[1] = -1;
    return;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_resize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &resize_saved);
}

static void unwatch_resizes() {
  if (resize_pipe[0] >= 0) sigaction(SIGWINCH, &resize_saved, nullptr);
}

// True when a resize was signalled since the last call.
static bool take_resize() {
  char buf[64];
  bool seen = false;
  while (resize_pipe[0] >= 0 && read(resize_pipe[0], buf, sizeof(buf)) > 0) seen = true;
  return seen;
}

// One byte from the terminal: the byte, -1 at end of input or on an error,
// -2 when a signal cut the read short.
static int read_byte() {
  unsigned char c;
  ssize_t n = read(0, &c, 1);
  if (n == 1) return c;
  if (n < 0 && errno == EINTR) return -2;
  return -1;
}

// True when more bytes have come from the terminal than were read: what
// follows a key typed by hand is not there yet, while a paste arrives whole.
static bool more_bytes_waiting() {
  pollfd fd = {0, POLLIN, 0};
  return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
}

// Waits for the first byte of a key: as read_byte, or -3 for a resize.
static int wait_byte() {
  pollfd fds[2] = {{0, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}};
  int n = poll(fds, resize_pipe[0] >= 0 ? 2 : 1, -1);
  if (take_resize()) return -3;
  if (n < 0) return errno == EINTR ? -2 : -1;
  return read_byte();
}

// ---------------------------------------------------------------------------
// Characters and words within the line's bytes.

static inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of a UTF-8 character that begins with `c`.
static size_t utf8_length(unsigned char c) {
  return c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC0 && c < 0xE0 ? 2 : 1;
}

// Bytes of the character that starts at `pos`.
static size_t char_len(const std::string& s, size_t pos) {
  size_t want = utf8_length(static_cast<unsigned char>(s[pos]));
  size_t n = 1;
  while (n < want && pos + n < s.size() && is_continuation(static_cast<unsigned char>(s[pos + n])))
    n++;
  return n;
}

static size_t next_char(const std::string& s, size_t pos) {
  return pos < s.size() ? pos + char_len(s, pos) : pos;
}

// The start of the character that ends at `pos`.
static size_t prev_char(const std::string& s, size_t pos) {
  size_t p = 0, last = 0;
  while (p < pos) {
    last = p;
    p = next_char(s, p);
  }
  return last;
}

namespace {
struct CodeRange {
  uint32_t first, last;
};
}  // namespace

// Characters that take no column of their own (combining marks, joiners,
// variation selectors) and characters that take two (the wide characters of
// East Asian scripts, most emoji): the blocks most text holds.
static constexpr CodeRange ZERO_WIDTH[] = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
                                           {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
                                           {0xFE20, 0xFE2F}};
static constexpr CodeRange DOUBLE_WIDTH[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},  {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};

template <size_t N>
static bool in_ranges(uint32_t c, const CodeRange (&ranges)[N]) {
  for (const CodeRange& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// The columns the character at `pos` takes on the terminal: 0, 1 or 2 (see
// above); a byte that does not begin a whole UTF-8 character takes one, as
// the sign a terminal shows for it.
static size_t char_columns(const std::string& s, size_t pos) {
  size_t n = char_len(s, pos);
  unsigned char lead = static_cast<unsigned char>(s[pos]);
  if (n == 1 || n != utf8_length(lead)) return 1;
  uint32_t c = lead & (0x7F >> n);
  for (size_t i = 1; i < n; i++) c = c << 6 | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  if (in_ranges(c, ZERO_WIDTH)) return 0;
  return in_ranges(c, DOUBLE_WIDTH) ? 2 : 1;
}

static size_t text_columns(const std::string& s) {
  size_t n = 0;
  for (size_t p = 0; p < s.size(); p = next_char(s, p)) n += char_columns(s, p);
  return n;
}

static inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Words, for the word keys and for completion, are runs of bytes that can
// make up a symbol: everything but whitespace, brackets, quotes and the
// comment sign. Every byte of a multi-byte character belongs to a word, so
// word boundaries are character boundaries.
static bool is_word_byte(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '\'':
    case '`':
    case ',':
    case '"':
    case ';':
      return false;
    default:
      return true;
  }
}

// The start of the word before `pos` (Alt-b), and the end of the word at or
// after it (Alt-f).
static size_t word_start_before(const std::string& s, size_t pos) {
  while (pos > 0 && !is_word_byte(s[pos - 1])) pos--;
  while (pos > 0 && is_word_byte(s[pos - 1])) pos--;
  return pos;
}

static size_t word_end_after(const std::string& s, size_t pos) {
  while (pos < s.size() && !is_word_byte(s[pos])) pos++;
  while (pos < s.size() && is_word_byte(s[pos])) pos++;
  return pos;
}

// ---------------------------------------------------------------------------
// The line being edited and its redraw.

namespace {

// A position on the screen, counted from the prompt's first column.
struct Place {
  size_t row = 0, col = 0;
};

// A character `width` columns wide drawn at `p`: a terminal wraps when a
// character comes that does not fit the row any more, not when the row is
// filled.
void advance(Place& p, size_t width, size_t cols) {
  if (width == 0) return;
  if (p.col + width > cols) {
    p.row++;
    p.col = 0;
  }
  p.col += width;
}

// The same for every character of a text.
void advance_over(Place& p, const std::string& text, size_t cols) {
  for (size_t q = 0; q < text.size(); q = next_char(text, q))
    advance(p, char_columns(text, q), cols);
}

void append_move(std::string& out, size_t n, char dir) {
  if (n == 0) return;  // a count of 0 would move one step
  out += "\x1b[" + std::to_string(n) + dir;
}

struct Editor {
  std::string prompt;
  std::string line;
  size_t cursor = 0;         // byte offset, on a character boundary
  Place shown;               // where the terminal's cursor stands
  size_t rows_drawn = 1;     // rows the last redraw covered
  bool end_wrapped = false;  // the last redraw ended on a fresh row after a full one
  bool typed_on = false;     // the bytes typed since the last redraw went out as they came

  // The columns the character at byte `q` of the line takes as shown (a
  // tab or a control byte as one sign).
  size_t shown_columns(size_t q) const {
    unsigned char c = static_cast<unsigned char>(line[q]);
    return c < 0x80 ? 1 : char_columns(line, q);
  }

  // Where the cursor stands when it is at byte `upto` of the line, on a
  // terminal `cols` wide (at the start of the next row after a full one).
  Place place_of(size_t upto, size_t cols) const {
    Place p;
    advance_over(p, prompt, cols);
    for (size_t q = 0; q < upto; q = next_char(line, q)) {
      if (line[q] == '\n') {
        p = Place{p.row + 1, 0};
        advance_over(p, continuation_prompt, cols);
      } else {
        advance(p, shown_columns(q), cols);
      }
    }
    if (p.col >= cols) p = Place{p.row + 1, 0};
    return p;
  }

  // Draws the prompt and the line from the prompt's first column and puts
  // the cursor in its place; `clear_below` also clears every row below.
  // `ending`: the line is done, and a full last row ends it for good.
  void redraw(bool clear_below = false, bool ending = false) {
    size_t cols = terminal_columns();
    std::string out;
    append_move(out, shown.row, 'A');
    append_move(out, shown.col, 'D');
    out += prompt;
    Place end;  // where the drawing stands
    advance_over(end, prompt, cols);
    for (size_t q = 0; q < line.size();) {
      size_t next = next_char(line, q);
      unsigned char c = static_cast<unsigned char>(line[q]);
      if (c == '\n') {
        if (end.col < cols) out += "\x1b[0K";  // on a full row it would erase the last column
        out += "\r\n";
        out += continuation_prompt;
        end = Place{end.row + 1, 0};
        advance_over(end, continuation_prompt, cols);
      } else {
        if (c == '\t')
          out += ' ';
        else if (c < 0x20 || c == 0x7F)
          out += '?';  // a control byte would move the cursor
        else
          out.append(line, q, next - q);
        advance(end, shown_columns(q), cols);
      }
      q = next;
    }
    // The cursor leaves a full row as in typing on: a blank wraps it to
    // the next row, the rest is cleared from the blank's right (a clear from
    // the row's first column would make some terminals forget that the rows
    // are one line, which they rejoin when they grow wider).
    end_wrapped = end.col >= cols;
    size_t rows = end_wrapped ? end.row + 2 : end.row + 1;
    if (end_wrapped) {
      out += ending ? "\r\n\x1b[0J" : " \x1b[0J\r";
      end = Place{end.row + 1, 0};
    } else {
      out += rows > 1 || rows_drawn > 1 || clear_below ? "\x1b[0J" : "\x1b[0K";
    }
    rows_drawn = rows;
    Place at = place_of(cursor, cols);
    append_move(out, end.row - at.row, 'A');
    if (end.col > at.col) append_move(out, end.col - at.col, 'D');
    if (at.col > end.col) append_move(out, at.col - end.col, 'C');
    shown = at;
    typed_on = false;
    write_all(out);
  }

  // After the terminal changed its width: the line as the terminal has
  // rewrapped it, drawn anew.
  void redraw_resized() {
    shown = place_of(cursor, terminal_columns());
    redraw(true);
  }

  // Puts the cursor after the line and moves to the start of the next row.
  // A line that fills its last row is drawn once more, to end that row
  // with a line break of its own: what comes next is not joined to the line
  // by a terminal that rewraps its rows when it grows wider.
  void leave_line(const char* before_newline = "") {
    if (cursor != line.size() || end_wrapped) {
      cursor = line.size();
      redraw(false, true);
    }
    std::string out = before_newline;
    if (!end_wrapped || *before_newline) out += "\r\n";
    write_all(out);
    shown = Place{};
    rows_drawn = 1;
    end_wrapped = false;
  }

  void insert(const char* bytes, size_t n) {
    line.insert(cursor, bytes, n);
    cursor += n;
  }

  // Typing at the end of the line, where the character still fits the row,
  // needs only the byte itself on the screen; false when a redraw is needed
  // instead.
  bool append_typed(char b) {
    bool at_end = cursor == line.size();
    insert(&b, 1);
    if (!at_end) return false;
    // A lead byte counts as one column until its character is whole; then
    // the character's own width counts.
    size_t before = 0, after = 1;
    if (is_continuation(static_cast<unsigned char>(b))) {  // perhaps a character's further byte
      if (!typed_on) return false;                         // its lead byte was drawn alone
      size_t lead = line.size() - 1;
      while (lead > 0 && line.size() - lead < 4 &&
             is_continuation(static_cast<unsigned char>(line[lead])))
        lead--;
      if (lead + char_len(line, lead) == line.size() && lead + 1 < line.size()) {
        before = 1;
        after = char_columns(line, lead);
      }
    }
    if (shown.col + after >= terminal_columns() + before) return false;
    write_all(std::string(1, b == '\t' ? ' ' : b));
    shown.col = shown.col + after - before;
    typed_on = true;
    end_wrapped = false;
    return true;
  }

  void erase_range(size_t from, size_t to) {
    line.erase(from, to - from);
    cursor = from;
  }

  void erase_before() {
    if (cursor > 0) erase_range(prev_char(line, cursor), cursor);
  }

  void erase_at() {
    if (cursor < line.size()) line.erase(cursor, next_char(line, cursor) - cursor);
  }

  void erase_blank_word_before() {
    size_t p = cursor;
    while (p > 0 && is_blank(line[p - 1])) p--;
    while (p > 0 && !is_blank(line[p - 1])) p--;
    erase_range(p, cursor);
  }

  void set_line(const std::string& s) {
    line = s;
    cursor = line.size();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Keys.

enum Key {
  KEY_NONE = 256,  // an escape sequence the editor does not use
  KEY_LEFT,
  KEY_RIGHT,
  KEY_UP,
  KEY_DOWN,
  KEY_HOME,
  KEY_END,
  KEY_DELETE,
  KEY_WORD_LEFT,    // Alt-b, Ctrl-Left
  KEY_WORD_RIGHT,   // Alt-f, Ctrl-Right
  KEY_DELETE_WORD,  // Alt-d
  KEY_ERASE_WORD,   // Alt-Backspace
  KEY_RESIZE,       // the terminal changed its size
  KEY_PASTE,        // the start of a bracketed paste
  KEY_EOF,          // end of input or a read error
  KEY_INTERRUPT,    // a signal cut the read short
};

static constexpr int MODIFIER_ALT = 3, MODIFIER_CTRL = 5;  // xterm's codes after ";"

// The key a final byte names, both after "O" and after "[" (xterm's two
// forms of the arrows, Home and End).
static int cursor_key(int c) {
  switch (c) {
    case 'A':
      return KEY_UP;
    case 'B':
      return KEY_DOWN;
    case 'C':
      return KEY_RIGHT;
    case 'D':
      return KEY_LEFT;
    case 'H':
      return KEY_HOME;
    case 'F':
      return KEY_END;
    case 'c':  // rxvt's Ctrl-Right and Ctrl-Left, after "O"
      return KEY_WORD_RIGHT;
    case 'd':
      return KEY_WORD_LEFT;
    default:
      return KEY_NONE;
  }
}

static int failed_read(int c) { return c == -2 ? KEY_INTERRUPT : KEY_EOF; }

// The rest of an escape sequence, after ESC: a letter or Backspace typed
// with Alt, "[" parameters and a final byte, or "O" and one byte.
static int read_escape() {
  int c = read_byte();
  if (c < 0) return failed_read(c);
  switch (c) {
    case 'b':
      return KEY_WORD_LEFT;
    case 'f':
      return KEY_WORD_RIGHT;
    case 'd':
      return KEY_DELETE_WORD;
    case 0x7F:
    case 0x08:
      return KEY_ERASE_WORD;
    case 'O':
      c = read_byte();
      return c < 0 ? failed_read(c) : cursor_key(c);
    case '[':
      break;
    default:
      return KEY_NONE;
  }
  int param = 0, modifier = 0;
  bool has_modifier = false;
  for (;;) {
    c = read_byte();
    if (c < 0) return failed_read(c);
    int& n = has_modifier ? modifier : param;
    if (c >= '0' && c <= '9') {
      if (n < 1000) n = n * 10 + (c - '0');
    } else if (c == ';') {
      has_modifier = true;  // the key is in the final byte, the modifier after ";"
      modifier = 0;
    } else if (c >= 0x40 && c <= 0x7E) {
      break;
    }
  }
  if (c != '~') {
    int key = cursor_key(c);
    int mod = has_modifier ? modifier : param;  // some terminals send "[5D" for Ctrl-Left
    if (mod == MODIFIER_CTRL || mod == MODIFIER_ALT) {
      if (key == KEY_LEFT) return KEY_WORD_LEFT;
      if (key == KEY_RIGHT) return KEY_WORD_RIGHT;
    }
    return key;
  }
  if (param == 1 || param == 7) return KEY_HOME;
  if (param == 4 || param == 8) return KEY_END;
  if (param == 3) return KEY_DELETE;
  if (param == 200) return KEY_PASTE;
  return KEY_NONE;  // the end of a paste too, outside one
}

static int read_key() {
  int c = wait_byte();
  if (c == -1) return KEY_EOF;
  if (c == -2) return KEY_INTERRUPT;
  if (c == -3) return KEY_RESIZE;
  if (c == 0x1B) return read_escape();
  return c;
}

static constexpr int ctrl(char c) { return c & 0x1F; }

static bool is_typed_byte(int key) {
  return key == '\t' || (key >= 0x20 && key < 0x7F) || (key >= 0x80 && key < 0x100);
}

static void beep() { write_all("\a"); }

// A bracketed paste, after its start: every byte up to its end goes into
// the line as it is, but a carriage return (or a CR LF), which a terminal
// sends for a line break, goes in as a line break. Returns KEY_NONE, or
// KEY_EOF or KEY_INTERRUPT when the input ends or a signal cuts it short.
static int read_paste(Editor& ed) {
  constexpr size_t end_len = sizeof(s_paste_end) - 1;
  std::string text;
  bool after_cr = false;
  int c = read_byte();
  while (c >= 0) {
    if (c == 0x1B) {
      // The end of the paste, or an escape that is part of it. The byte
      // that departs from the end's bytes is looked at anew: it may be the
      // escape that begins the end.
      size_t matched = 0;
      while (matched < end_len && (c = read_byte()) == s_paste_end[matched]) matched++;
      if (matched == end_len) {
        c = 0;
        break;
      }
      text += '\x1b';
      text.append(s_paste_end, matched);
      after_cr = false;
      continue;
    }
    if (c != '\n' || !after_cr) text += c == '\r' ? '\n' : static_cast<char>(c);
    after_cr = c == '\r';
    c = read_byte();
  }
  ed.insert(text.data(), text.size());
  return c < 0 ? failed_read(c) : KEY_NONE;
}

// ---------------------------------------------------------------------------
// Completion: Tab completes the name before the cursor to the longest
// beginning its candidates share; when that adds nothing, a second Tab
// lists them. Tab where no name is begun is typed as itself, and so is a Tab
// with more bytes already behind it: pasted text that the terminal did not
// mark as a paste.

static void list_candidates(Editor& ed, const std::vector<std::string>& names) {
  size_t saved = ed.cursor;
  ed.leave_line();
  size_t width = 0;
  for (const std::string& n : names) width = std::max(width, text_columns(n) + 2);
  size_t per_row = std::max<size_t>(1, terminal_columns() / width);
  std::string out;
  for (size_t i = 0; i < names.size(); i++) {
    out += names[i];
    bool row_end = (i + 1) % per_row == 0 || i + 1 == names.size();
    out += row_end ? "\r\n" : std::string(width - text_columns(names[i]), ' ');
  }
  write_all(out);
  ed.cursor = saved;
}

// Returns true when the screen shows the line already.
static bool complete(Editor& ed, bool again) {
  size_t start = ed.cursor;
  while (start > 0 && is_word_byte(ed.line[start - 1])) start--;
  if (start == ed.cursor) return ed.append_typed('\t');
  std::string prefix = ed.line.substr(start, ed.cursor - start);
  std::vector<std::string> names = completion_candidates(prefix);
  std::string common = completion_common_prefix(names);
  if (common.size() > prefix.size()) {
    ed.insert(common.data() + prefix.size(), common.size() - prefix.size());
  } else if (names.size() > 1 && again) {
    list_candidates(ed, names);
    return false;
  } else if (names.size() != 1) {
    beep();
    return true;
  }
  if (names.size() == 1 && (ed.cursor == ed.line.size() || ed.line[ed.cursor] != ' '))
    ed.insert(" ", 1);
  return false;
}

// ---------------------------------------------------------------------------
// The search through the history (Ctrl-R): each byte typed narrows it, and
// the line shows the newest entry older than the one the search began in
// that holds the text typed. Ctrl-R again goes on to older entries, Backspace
// takes a byte back, Ctrl-G gives the line back as it was; any other key
// ends the search with the entry found in the line, and then does its work.

static constexpr char s_search_prompt[] = "(reverse-i-search)`";
static constexpr char s_search_failed_prompt[] = "(failed reverse-i-search)`";
static constexpr char s_search_prompt_end[] = "': ";

namespace {

struct Search {
  bool active = false;
  std::string query;
  size_t from = 0;   // the entry the search began in
  size_t found = 0;  // the entry shown; `from` before any is found
  bool failed = false;
  std::string saved_line;  // the line before the search
  size_t saved_cursor = 0;

  void show(Editor& ed) const {
    ed.prompt = (failed ? s_search_failed_prompt : s_search_prompt) + query + s_search_prompt_end;
  }

  // Looks for the text typed in entries `below` and older.
  void find(Editor& ed, size_t below) {
    failed = false;
    if (query.empty()) return;
    for (size_t i = below; i-- > 0;) {
      size_t at = history[i].rfind(query);
      if (at == std::string::npos) continue;
      found = i;
      ed.line = history[i];
      ed.cursor = at;
      return;
    }
    failed = true;
  }
};

}  // namespace

static std::string search_last_query;  // what Ctrl-R at once after Ctrl-R looks for

// Returns false when the key ends the search and is still to be done.
static bool search_key(Search& s, Editor& ed, int key, const std::string& prompt) {
  if (key == KEY_RESIZE) return false;  // redrawn as ever, the search going on
  if (key == ctrl('R')) {
    if (s.query.empty()) s.query = search_last_query;
    s.find(ed, s.found);
  } else if (key == 0x7F || key == ctrl('H')) {
    if (!s.query.empty()) s.query.erase(prev_char(s.query, s.query.size()));
    s.found = s.from;
    ed.line = s.saved_line;
    ed.cursor = s.saved_cursor;
    s.find(ed, s.from);
  } else if (key == ctrl('G')) {
    ed.line = s.saved_line;
    ed.cursor = s.saved_cursor;
    s.found = s.from;
    s.active = false;
  } else if (key != '\t' && is_typed_byte(key)) {
    s.query += static_cast<char>(key);
    s.find(ed, s.found == s.from ? s.from : s.found + 1);
  } else {
    s.active = false;
  }
  if (s.active) {
    s.show(ed);
  } else {
    if (!s.query.empty()) search_last_query = s.query;
    ed.prompt = prompt;
  }
  return s.active || key == ctrl('G');
}

// ---------------------------------------------------------------------------
// Reading a line.

// The newest history entry is the datum the lines read so far began, and
// the next line that continues it joins it.
static bool entry_open;

static void start_on_own_row() {
  if (out_stdout_last_byte != '\n') write_all("\r\n");
  out_stdout_last_byte = '\n';
}

// Not a terminal after all: one plain line.
static LineEnd read_plain_line(const char* prompt, std::string& line) {
  start_on_own_row();
  write_all(prompt);
  line.clear();
  for (;;) {
    int c = read_byte();
    if (c == -2) return LINE_INTERRUPTED;
    if (c < 0) return line.empty() ? LINE_EOF : LINE_DONE;
    if (c == '\n') return LINE_DONE;
    line += static_cast<char>(c);
  }
}

// The keys that end the line: true, with `end` set, for one of them.
static bool ends_line(const Editor& ed, int key, LineEnd& end) {
  switch (key) {
    case '\r':
    case '\n':
      end = LINE_DONE;
      return true;
    case KEY_EOF:
      end = ed.line.empty() ? LINE_EOF : LINE_DONE;
      return true;
    case ctrl('D'):  // in a line that holds something it deletes (edit_key)
      if (!ed.line.empty()) return false;
      end = LINE_EOF;
      return true;
    case ctrl('C'):
    case KEY_INTERRUPT:
      end = LINE_INTERRUPTED;
      return true;
    default:
      return false;
  }
}

// The keys that move the cursor or erase: true for one of them, whose work
// is done in the line (the screen is then redrawn).
static bool edit_key(Editor& ed, int key) {
  switch (key) {
    case ctrl('A'):
    case KEY_HOME:
      ed.cursor = 0;
      return true;
    case ctrl('E'):
    case KEY_END:
      ed.cursor = ed.line.size();
      return true;
    case ctrl('B'):
    case KEY_LEFT:
      ed.cursor = ed.cursor ? prev_char(ed.line, ed.cursor) : 0;
      return true;
    case ctrl('F'):
    case KEY_RIGHT:
      ed.cursor = next_char(ed.line, ed.cursor);
      return true;
    case KEY_WORD_LEFT:
      ed.cursor = word_start_before(ed.line, ed.cursor);
      return true;
    case KEY_WORD_RIGHT:
      ed.cursor = word_end_after(ed.line, ed.cursor);
      return true;
    case 0x7F:
    case ctrl('H'):
      ed.erase_before();
      return true;
    case ctrl('D'):
    case KEY_DELETE:
      ed.erase_at();
      return true;
    case KEY_DELETE_WORD:
      ed.line.erase(ed.cursor, word_end_after(ed.line, ed.cursor) - ed.cursor);
      return true;
    case KEY_ERASE_WORD:
      ed.erase_range(word_start_before(ed.line, ed.cursor), ed.cursor);
      return true;
    case ctrl('K'):
      ed.line.erase(ed.cursor);
      return true;
    case ctrl('U'):
      ed.erase_range(0, ed.cursor);
      return true;
    case ctrl('W'):
      ed.erase_blank_word_before();
      return true;
    default:
      return false;
  }
}

// After the line has ended: the screen, the terminal and the history.
static void finish_line(Editor& ed, LineEnd end, bool continues, std::string& line) {
  history.pop_back();
  if (end == LINE_EOF) {
    write_all("\r\n");
  } else {
    ed.leave_line(end == LINE_INTERRUPTED ? "^C" : "");
  }
  out_stdout_last_byte = '\n';
  unwatch_resizes();
  leave_raw_mode();
  line = end == LINE_INTERRUPTED ? std::string() : ed.line;
  if (end == LINE_DONE) {
    if (continues && entry_open)
      history_extend(line);
    else
      entry_open = history_add(line);
  } else {
    entry_open = false;
  }
}

LineEnd line_edit_read(const char* prompt, std::string& line, bool continues) {
  if (!enter_raw_mode()) return read_plain_line(prompt, line);
  watch_resizes();
  take_resize();
  start_on_own_row();
  Editor ed;
  ed.prompt = prompt;
  Search search;
  // The newest history entry stands for the line being typed while Up and
  // Down show older ones.
  history.emplace_back();
  size_t shown = history.size() - 1;
  ed.redraw();
  LineEnd end = LINE_DONE;
  int last_key = 0;
  for (bool editing = true; editing;) {
    int key = read_key();
    bool drawn = false;  // the screen shows the line already
    if (search.active) {
      if (search_key(search, ed, key, prompt)) key = KEY_NONE;
      if (!search.active) shown = search.found;
    } else if (key == ctrl('R')) {
      history[shown] = ed.line;
      search = Search{};
      search.active = true;
      search.from = search.found = shown;
      search.saved_line = ed.line;
      search.saved_cursor = ed.cursor;
      search.show(ed);
      key = KEY_NONE;
    }
    if (ends_line(ed, key, end)) {
      editing = false;
    } else if (key != KEY_NONE && !edit_key(ed, key)) {
      switch (key) {
        case KEY_RESIZE:
          ed.redraw_resized();
          drawn = true;
          break;
        case ctrl('L'):
          write_all("\x1b[H\x1b[2J");
          ed.shown = Place{};
          ed.rows_drawn = 1;
          break;
        case '\t':
          // A Tab with more bytes behind it is pasted text, not a request.
          if (more_bytes_waiting())
            drawn = ed.append_typed('\t');
          else
            drawn = complete(ed, last_key == '\t');
          break;
        case KEY_PASTE: {
          int ended = read_paste(ed);
          if (ended == KEY_EOF) {
            end = ed.line.empty() ? LINE_EOF : LINE_DONE;
            editing = false;
          } else if (ended == KEY_INTERRUPT) {
            end = LINE_INTERRUPTED;
            editing = false;
          }
          break;
        }
        case ctrl('P'):
        case KEY_UP:
        case ctrl('N'):
        case KEY_DOWN: {
          bool up = key == ctrl('P') || key == KEY_UP;
          if (up ? shown == 0 : shown + 1 >= history.size()) break;
          history[shown] = ed.line;
          shown += up ? -1 : 1;
          ed.set_line(history[shown]);
          break;
        }
        default:
          if (is_typed_byte(key)) drawn = ed.append_typed(static_cast<char>(key));
          break;
      }
    }
    last_key = key;
    if (editing && !drawn) ed.redraw();
  }
  finish_line(ed, end, continues, line);
  return end;
}
