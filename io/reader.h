#pragma once
// The datum reader and its input state. The current text is either standard
// input (refilled with read(2)) or a fixed text in memory (a loaded file, a
// prelude, a string); callers switch texts with InputSwitch, and switches nest.

#include <cstddef>
#include <cstdint>

#include "core/value.h"

inline constexpr int64_t INPUT_BUF_SIZE = 65536;
inline constexpr int READER_SYMBOL_CUT = 250;   // longest symbol token; longer ones are cut
inline constexpr int READER_STRING_MAX = 4080;  // longest string literal; longer is an error

// The start of the current text (for the collector, which keeps a text
// inside a heap string alive while it is read).
extern const char* input_buf_ptr;

// Where the reader stands in the lines of the current text, while source
// lines are noted (eval/backtrace.h): the line of byte `pos`, and the
// text's name number (0: its lines are not noted).
struct ReaderLines {
  int64_t pos, line;
  uint32_t source;
};

// Points the reader at a fixed text for the guard's lifetime, then puts the
// previous input back exactly as it was. A text with a name (a file) has its
// lines noted, counted from `first_line`.
class InputSwitch {
 public:
  InputSwitch(const char* text, int64_t len, const char* name = nullptr, size_t name_len = 0,
              int64_t first_line = 1);
  ~InputSwitch();
  InputSwitch(const InputSwitch&) = delete;
  InputSwitch& operator=(const InputSwitch&) = delete;

 private:
  const char* saved_buf_;
  int64_t saved_pos_, saved_end_, saved_is_file_;
  ReaderLines saved_lines_;
};

// When set, standard input is refilled through this instead of read(2): it
// stores up to `cap` bytes at `buf` and returns their count, 0 at end of
// input. The interactive mode's line editor feeds the reader this way.
extern int64_t (*input_refill_hook)(char* buf, int64_t cap);

// The notes of where errors happen (eval/backtrace.h) hear from the reader
// through these, which they set at start-up when they are kept; while they
// are null, the reader numbers no text and notes nothing.
// The number of a text's name (0: its lines are not noted).
extern uint32_t (*reader_source_hook)(const char* name, size_t len);
// The list `pair` begins at `line` of the text numbered `source`.
extern void (*reader_list_hook)(Value pair, uint32_t source, int64_t line);
// The datum about to be read begins at `line` of the text numbered `source`
// (0 and 0 for a text whose lines are not noted).
extern void (*reader_datum_hook)(uint32_t source, int64_t line);

// Reads one datum into `out`; false at end of input.
bool scheme_read(Value& out);
// Reads one datum from standard input into `out`, wherever the reader is
// reading now (a loaded file, say), as the reader would read it there next;
// false at its end.
bool scheme_read_stdin(Value& out);

// A list or string literal that the end of a fixed text closed: after
// scheme_read has returned a datum, true with the offset in the current text
// where it began (the outermost such list, or the string that the end fell
// into). A loader that wants its data closed refuses the datum; standard
// input and read-from-string take it as read.
bool reader_left_open(int64_t& offset, bool& is_string);

// Sets the reader to standard input, nothing buffered. Standard input's
// bytes are descriptor 0's buffer (io/port_buffer.h): what the reader has
// taken from descriptor 0 and not read yet is what read-line, tcp-recv and
// the other readers of the descriptor take next, and the other way round.
// After a datum read from standard input, the first of them skips the rest
// of the datum's line when it is blank, as the reader would.
void reader_init();
// The bytes of the current text not read yet (on standard input, those its
// buffer holds).
void reader_unread(const char*& bytes, int64_t& n);
// Where the reader stands, for code that abandons the evaluations that
// switched texts since: reader_return_to puts a fixed text back exactly as
// it stood (its lines too), and standard input where its buffer stands,
// whatever switches are still in force (what was read from it is gone).
struct ReaderPlace {
  const char* buf;
  int64_t pos, end, is_file;
  ReaderLines lines;
};
ReaderPlace reader_place();
void reader_return_to(const ReaderPlace& place);
// After an error the interactive loop recovers from: back on standard input
// as above, its unread bytes dropped when `drop_unread` is set; the next datum
// asks standard input anew even after an end of input.
void reader_restart_stdin(bool drop_unread);
