// The line editor: raw terminal mode, key decoding, the redraw of the line
// and the history file.
//
// A line is kept as bytes and shown one column per character, where a
// character is a UTF-8 lead byte with its continuation bytes or any other
// single byte, so bytes that are not valid UTF-8 are kept and shown as they
// are. A line wider than the terminal scrolls sideways, half its width at a
// time, to keep the cursor in view. The redraw moves back over what it drew before rather than
// to the start of the row, so output left without a newline stays visible.
#include "io/line_edit.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

static constexpr int DEFAULT_COLUMNS = 80;  // when the terminal does not say

static std::vector<std::string> history;
static std::string history_path;  // empty: nothing written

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

static bool enter_raw_mode() {
  if (tcgetattr(0, &saved_mode) != 0) return false;
  termios raw = saved_mode;
  raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(0, TCSADRAIN, &raw) == 0;
}

static void leave_raw_mode() { tcsetattr(0, TCSADRAIN, &saved_mode); }

static int terminal_columns() {
  winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return DEFAULT_COLUMNS;
}

static void write_all(const std::string& s) {
  const char* p = s.data();
  size_t n = s.size();
  while (n) {
    ssize_t w = write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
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

// ---------------------------------------------------------------------------
// Characters within the line's bytes.

static inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the character that starts at `pos`.
static size_t char_len(const std::string& s, size_t pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  size_t want = c >= 0xF0 && c < 0xF8   ? 4
                : c >= 0xE0 && c < 0xF0 ? 3
                : c >= 0xC0 && c < 0xE0 ? 2
                                        : 1;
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

// Characters (columns) in bytes [from, to).
static size_t count_chars(const std::string& s, size_t from, size_t to) {
  size_t n = 0;
  for (size_t p = from; p < to; p = next_char(s, p)) n++;
  return n;
}

// The byte offset of the character `k` characters after `from`.
static size_t skip_chars(const std::string& s, size_t from, size_t k) {
  while (k-- && from < s.size()) from = next_char(s, from);
  return from;
}

static inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// ---------------------------------------------------------------------------
// The line being edited and its redraw.

namespace {

struct Editor {
  const char* prompt;
  size_t prompt_cols;
  std::string line;
  size_t cursor = 0;      // byte offset, on a character boundary
  size_t scroll = 0;      // characters of the line left of the window
  size_t shown_cols = 0;  // columns from the prompt's start to the cursor on screen

  void append_move_left(std::string& out, size_t cols) {
    if (cols == 0) return;  // a count of 0 would move one column
    out += "\x1b[" + std::to_string(cols) + "D";
  }

  // Columns the window shows of the line: all but the prompt and the last.
  size_t room() const {
    size_t cols = static_cast<size_t>(terminal_columns());
    return cols > prompt_cols + 2 ? cols - prompt_cols - 1 : 1;
  }

  void redraw() {
    size_t room = this->room();
    size_t cursor_chars = count_chars(line, 0, cursor);
    // A cursor that leaves the window brings it to the window's middle, so
    // that typing on at either end redraws only once per half window.
    if (cursor_chars < scroll || cursor_chars - scroll > room)
      scroll = cursor_chars > room / 2 ? cursor_chars - room / 2 : 0;
    size_t from = skip_chars(line, 0, scroll);
    size_t to = skip_chars(line, from, room);
    std::string out;
    append_move_left(out, shown_cols);
    out += prompt;
    for (size_t p = from; p < to; p++) out += line[p] == '\t' ? ' ' : line[p];
    out += "\x1b[0K";
    size_t drawn = count_chars(line, from, to);
    size_t at = cursor_chars - scroll;
    append_move_left(out, drawn - at);
    shown_cols = prompt_cols + at;
    write_all(out);
  }

  void insert(const char* bytes, size_t n) {
    line.insert(cursor, bytes, n);
    cursor += n;
  }

  // Typing at the end of a line that still fits its window needs only the
  // byte itself on the screen; false when a redraw is needed instead.
  bool append_typed(char b) {
    bool at_end = cursor == line.size();
    insert(&b, 1);
    if (!at_end) return false;
    size_t added = is_continuation(static_cast<unsigned char>(b)) ? 0 : 1;
    if (shown_cols + added > prompt_cols + room()) return false;
    write_all(std::string(1, b == '\t' ? ' ' : b));
    shown_cols += added;
    return true;
  }

  void erase_before() {
    if (cursor == 0) return;
    size_t p = prev_char(line, cursor);
    line.erase(p, cursor - p);
    cursor = p;
  }

  void erase_at() {
    if (cursor < line.size()) line.erase(cursor, next_char(line, cursor) - cursor);
  }

  void erase_word_before() {
    size_t p = cursor;
    while (p > 0 && is_blank(line[p - 1])) p--;
    while (p > 0 && !is_blank(line[p - 1])) p--;
    line.erase(p, cursor - p);
    cursor = p;
  }

  void set_line(const std::string& s) {
    line = s;
    cursor = line.size();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// History.

static void history_append_file(const std::string& line) {
  if (history_path.empty()) return;
  int fd = open(history_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ssize_t r = write(fd, (line + "\n").data(), line.size() + 1);
    (void)r;
  }
  close(fd);
}

// Rewrites the file with the lines kept, through a new file put in its place.
static void history_rewrite_file() {
  std::string fresh = history_path + ".new";
  int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text;
  for (const std::string& l : history) text += l + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok || rename(fresh.c_str(), history_path.c_str()) != 0) unlink(fresh.c_str());
}

void line_edit_history_open(const char* path) {
  history.clear();
  history_path.clear();
  if (!path) return;
  history_path = path;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    history_path.clear();  // a directory or a device is not ours to append to
    return;
  }
  int64_t size = st.st_size;
  int64_t start = size > LINE_HISTORY_READ_MAX ? size - LINE_HISTORY_READ_MAX : 0;
  std::string text(static_cast<size_t>(size - start), '\0');
  ssize_t got = pread(fd, text.data(), text.size(), start);
  close(fd);
  if (got < 0) return;
  text.resize(static_cast<size_t>(got));
  size_t p = 0;
  if (start > 0) {  // the first line read may be the tail of a longer one
    size_t nl = text.find('\n');
    p = nl == std::string::npos ? text.size() : nl + 1;
  }
  size_t lines = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos) nl = text.size();
    if (nl > p) history.emplace_back(text, p, nl - p);
    lines++;
    p = nl + 1;
  }
  if (history.size() > LINE_HISTORY_MAX)
    history.erase(history.begin(), history.end() - LINE_HISTORY_MAX);
  if (start > 0 || lines > LINE_HISTORY_MAX) history_rewrite_file();
}

static void history_add(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) i++;
  if (i == line.size() || (!history.empty() && history.back() == line)) return;
  history.push_back(line);
  if (history.size() > LINE_HISTORY_MAX) history.erase(history.begin());
  history_append_file(line);
}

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
  KEY_EOF,        // end of input or a read error
  KEY_INTERRUPT,  // a signal cut the read short
};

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
    default:
      return KEY_NONE;
  }
}

// The rest of an escape sequence, after ESC: "[" parameters and a final
// byte, or "O" and one byte.
static int read_escape() {
  int c = read_byte();
  if (c < 0) return c == -2 ? KEY_INTERRUPT : KEY_EOF;
  if (c == 'O') {
    c = read_byte();
    if (c < 0) return c == -2 ? KEY_INTERRUPT : KEY_EOF;
    return cursor_key(c);
  }
  if (c != '[') return KEY_NONE;
  int param = 0;
  for (;;) {
    c = read_byte();
    if (c < 0) return c == -2 ? KEY_INTERRUPT : KEY_EOF;
    if (c >= '0' && c <= '9') {
      if (param < 1000) param = param * 10 + (c - '0');
    } else if (c == ';') {
      param = 0;  // a modifier follows; the key is in the final byte
    } else if (c >= 0x40 && c <= 0x7E) {
      break;
    }
  }
  if (c != '~') return cursor_key(c);
  if (param == 1 || param == 7) return KEY_HOME;
  if (param == 4 || param == 8) return KEY_END;
  if (param == 3) return KEY_DELETE;
  return KEY_NONE;
}

static int read_key() {
  int c = read_byte();
  if (c == -1) return KEY_EOF;
  if (c == -2) return KEY_INTERRUPT;
  if (c == 0x1B) return read_escape();
  return c;
}

static constexpr int ctrl(char c) { return c & 0x1F; }

LineEnd line_edit_read(const char* prompt, std::string& line) {
  Editor ed;
  ed.prompt = prompt;
  ed.prompt_cols = strlen(prompt);
  if (!enter_raw_mode()) {
    // Not a terminal after all: one plain line.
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
  // The newest history entry stands for the line being typed while Up and
  // Down show older ones.
  history.emplace_back();
  size_t shown = history.size() - 1;
  ed.redraw();
  LineEnd end = LINE_DONE;
  for (bool editing = true; editing;) {
    int key = read_key();
    bool drawn = false;  // the screen shows the line already
    switch (key) {
      case '\r':
      case '\n':
        editing = false;
        break;
      case KEY_EOF:
        end = ed.line.empty() ? LINE_EOF : LINE_DONE;
        editing = false;
        break;
      case ctrl('D'):
        if (ed.line.empty()) {
          end = LINE_EOF;
          editing = false;
        } else {
          ed.erase_at();
        }
        break;
      case ctrl('C'):
      case KEY_INTERRUPT:
        end = LINE_INTERRUPTED;
        editing = false;
        break;
      case ctrl('A'):
      case KEY_HOME:
        ed.cursor = 0;
        break;
      case ctrl('E'):
      case KEY_END:
        ed.cursor = ed.line.size();
        break;
      case ctrl('B'):
      case KEY_LEFT:
        ed.cursor = ed.cursor ? prev_char(ed.line, ed.cursor) : 0;
        break;
      case ctrl('F'):
      case KEY_RIGHT:
        ed.cursor = next_char(ed.line, ed.cursor);
        break;
      case 0x7F:
      case ctrl('H'):
        ed.erase_before();
        break;
      case KEY_DELETE:
        ed.erase_at();
        break;
      case ctrl('K'):
        ed.line.erase(ed.cursor);
        break;
      case ctrl('U'):
        ed.line.erase(0, ed.cursor);
        ed.cursor = 0;
        break;
      case ctrl('W'):
        ed.erase_word_before();
        break;
      case ctrl('L'):
        write_all("\x1b[H\x1b[2J");
        ed.shown_cols = 0;
        break;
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
        if (key == '\t' || (key >= 0x20 && key < 0x7F) || (key >= 0x80 && key < 0x100))
          drawn = ed.append_typed(static_cast<char>(key));
        break;
    }
    if (editing && !drawn) ed.redraw();
  }
  history.pop_back();
  // Show the line's end once more if the cursor was elsewhere, then leave
  // the row.
  if (end != LINE_EOF && ed.cursor != ed.line.size()) {
    ed.cursor = ed.line.size();
    ed.redraw();
  }
  write_all(end == LINE_INTERRUPTED ? "^C\r\n" : "\r\n");
  leave_raw_mode();
  line = end == LINE_INTERRUPTED ? std::string() : ed.line;
  if (end == LINE_DONE) history_add(line);
  return end;
}
