// The interactive loop. It differs from the plain loop in three ways: the
// fatal path returns here instead of ending the process, SIGINT sets a flag
// that the evaluator polls, and on a terminal the reader takes its lines
// from the line editor.
//
// After an error the loop puts back what the abandoned evaluation may have
// left changed: the output descriptor, the reader's input (the texts of
// nested loads, whose copies are given back), an open arena and a portal
// file being written.
#include "eval/interactive.h"

#include <errno.h>
#include <setjmp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/env.h"
#include "core/fatal.h"
#include "gc/arena.h"
#include "gc/portal.h"
#include "io/line_edit.h"
#include "io/port.h"
#include "io/printer.h"
#include "io/reader.h"

volatile sig_atomic_t interrupt_pending;

static constexpr char s_history_name[] = "/.vesker_history";  // under $HOME

// How the loop was returned to: after an error message, or after Ctrl-C
// while a datum was being typed (nothing more to say).
enum Recovery { RECOVER_ERROR = 1, RECOVER_QUIET = 2 };

static sigjmp_buf recovery;
static bool input_is_terminal;  // standard input is a terminal
static bool editing;            // and the line editor drives it
static bool at_datum_start;     // the next line read begins a datum

// The edited line not yet handed to the reader, newline included.
static std::string line_pending;
static size_t line_pending_pos;

void interrupt_raise() {
  interrupt_pending = 0;
  die_text(err_interrupted);
}

static void on_interrupt(int) { interrupt_pending = 1; }

[[noreturn]] static void abandon_datum() {
  interrupt_pending = 0;
  siglongjmp(recovery, RECOVER_QUIET);
}

// True when the bytes hold nothing but blanks and comments: the next datum
// has not begun in them.
static bool holds_no_datum(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char c = p[i];
    if (c == ';') {
      while (i < n && p[i] != '\n') i++;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return false;
    }
  }
  return true;
}

static int64_t refill_from_editor(char* buf, int64_t cap) {
  if (line_pending_pos == line_pending.size()) {
    static std::string line;  // static: Ctrl-C jumps out of this frame
    LineEnd end = line_edit_read(at_datum_start ? prompt_str : s_prompt_more, line);
    if (end == LINE_INTERRUPTED) abandon_datum();
    if (end == LINE_EOF) return 0;
    if (!holds_no_datum(line.data(), line.size())) at_datum_start = false;
    line_pending = line + "\n";
    line_pending_pos = 0;
  }
  size_t n = line_pending.size() - line_pending_pos;
  if (n > static_cast<size_t>(cap)) n = static_cast<size_t>(cap);
  memcpy(buf, line_pending.data() + line_pending_pos, n);
  line_pending_pos += n;
  return static_cast<int64_t>(n);
}

// Standard input without the editor: a read that SIGINT cuts short drops
// the datum being read instead of ending the input.
static int64_t refill_plain(char* buf, int64_t cap) {
  for (;;) {
    ssize_t n = read(0, buf, static_cast<size_t>(cap));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
    if (interrupt_pending) {
      if (input_is_terminal) {
        ssize_t r = write(1, "\n", 1);
        (void)r;
      }
      abandon_datum();
    }
  }
}

static void restore_sound_state() {
  interrupt_pending = 0;
  output_fd = 1;
  load_abandon_all();
  reader_restart_stdin(input_is_terminal);
  line_pending.clear();
  line_pending_pos = 0;
  if constexpr (BUILD_GC) arena_abandon_all();
  portal_abandon_save();
}

static void install_interrupt_handler() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocking read returns, so Ctrl-C is seen
  sigaction(SIGINT, &sa, nullptr);
}

static void open_history() {
  const char* home = getenv("HOME");
  if (!home || !*home) {
    line_edit_history_open(nullptr);
    return;
  }
  std::string path = std::string(home) + s_history_name;
  line_edit_history_open(path.c_str());
}

static void write_prompt() {
  ssize_t r = write(1, prompt_str, prompt_len);
  (void)r;
}

void interactive_run(char** files, int count, void (*load_file)(const char*), bool is_tty) {
  static int next_file;  // static: kept across a jump back here
  input_is_terminal = is_tty;
  editing = is_tty && line_edit_usable();
  if (editing) open_history();
  input_refill_hook = editing ? refill_from_editor : refill_plain;
  install_interrupt_handler();

  if (sigsetjmp(recovery, 0)) {
    restore_sound_state();
    next_file = count;  // an error in a file skips the files after it
  }
  fatal_recovery = &recovery;
  while (next_file < count) load_file(files[next_file++]);

  for (;;) {
    if (is_tty && !editing) write_prompt();
    at_datum_start =
        holds_no_datum(input_buf_ptr + input_pos, static_cast<size_t>(input_end - input_pos));
    Value datum;
    if (!scheme_read(datum)) _exit(0);
    if (datum == VAL_VOID) continue;
    interrupt_pending = 0;  // a Ctrl-C between evaluations stops none
    Value v = portal_eval_toplevel(datum);
    if (interrupt_pending) interrupt_raise();
    if (v == VAL_VOID) continue;
    scheme_print_line(v);
  }
}
