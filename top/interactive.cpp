// The interactive mode of the top-level loop. It differs from the plain mode
// in three ways: the fatal path returns to the loop instead of ending the
// process, SIGINT sets a flag that the evaluator polls, and on a terminal the
// reader takes its lines from the line editor.
//
// After an error the loop puts the state back (top/toplevel.cpp); this mode
// then also drops the rest of the line typed at a terminal.
#include "top/interactive.h"

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "build/config.h"
#include "core/env.h"
#include "core/fatal.h"
#include "eval/eval.h"
#include "io/completion.h"
#include "io/line_edit.h"
#include "io/printer.h"
#include "io/reader.h"
#include "top/toplevel.h"

static constexpr char s_history_name[] = "/.vesker_history";  // under $HOME

static bool input_is_terminal;  // standard input is a terminal
static bool editing;            // and the line editor drives it
static bool at_datum_start;     // the next line read begins a datum
static bool errors_on_tty;      // and error messages are shown there too

// The edited line not yet handed to the reader, newline included.
static std::string line_pending;
static size_t line_pending_pos;

static void on_interrupt(int) { interrupt_pending = 1; }

// Before the message of an interrupt: the terminal that took Ctrl-C has
// shown "^C" (when it echoes control keys), or the output stands in the
// middle of a row; the message goes on a row of its own.
static void interrupt_line_break() {
  termios mode;
  bool echoed = tcgetattr(0, &mode) == 0 && (mode.c_lflag & ECHO) && (mode.c_lflag & ECHOCTL);
  bool mid_row = isatty(1) && out_stdout_last_byte != '\n';
  if (!echoed && !mid_row) return;
  int fd = isatty(2) ? 2 : isatty(1) ? 1 : -1;
  if (fd < 0) return;
  ssize_t r = write(fd, "\n", 1);
  (void)r;
  if (fd == 1 || isatty(1)) out_stdout_last_byte = '\n';
}

[[noreturn]] static void abandon_datum() {
  interrupt_pending = 0;
  toplevel_recover();
}

// True when the bytes hold nothing but blanks, comments and closing
// parentheses (which the reader skips where a datum begins): the next datum
// has not begun in them.
static bool holds_no_datum(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char c = p[i];
    if (c == ';') {
      while (i < n && p[i] != '\n') i++;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ')') {
      return false;
    }
  }
  return true;
}

static int64_t refill_from_editor(char* buf, int64_t cap) {
  if (line_pending_pos == line_pending.size()) {
    static std::string line;  // static: Ctrl-C jumps out of this frame
    LineEnd end =
        line_edit_read(at_datum_start ? prompt_str : s_prompt_more, line, !at_datum_start);
    if (end == LINE_INTERRUPTED) abandon_datum();
    if (end == LINE_EOF && !at_datum_start) _exit(0);  // the unfinished datum is dropped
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

// After an error: what was typed at a terminal after the failed datum goes,
// and standard input is asked anew even after its end.
static void drop_typed_input() {
  reader_restart_stdin(input_is_terminal);
  line_pending.clear();
  line_pending_pos = 0;
}

// After an error's message (and the lines that say where it happened) on
// the terminal: the message ended its row, whatever standard output left.
// What the cleanups of the dynamic-winds left then print comes after it.
static void (*where_after_message)();
static void message_ended_row() {
  if (where_after_message) where_after_message();
  out_stdout_last_byte = '\n';
}

// Before each datum is read: whether the next line read begins a datum,
// which picks the editor's prompt.
static void note_datum_start() {
  const char* unread;
  int64_t n;
  reader_unread(unread, n);
  at_datum_start = holds_no_datum(unread, static_cast<size_t>(n));
}

static void install_interrupt_handler() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocking read returns, so Ctrl-C is seen
  sigaction(SIGINT, &sa, nullptr);
}

// The special forms and the macros, offered by completion besides the
// global names.
static void offer_forms_and_macros() {
#define SPECIAL_FORM_ALL(name) name,
#define SPECIAL_FORM_FULL(name) BUILD_FULL ? name : nullptr,
#define SPECIAL_MARKER_ALL(name)
#define SPECIAL_MARKER_FULL(name)
#define SPECIAL(slot, name, role, builds) SPECIAL_##role##_##builds(name)
  static const char* const forms[] = {
#include "core/special_forms.def"
  };
#undef SPECIAL
#undef SPECIAL_MARKER_FULL
#undef SPECIAL_MARKER_ALL
#undef SPECIAL_FORM_FULL
#undef SPECIAL_FORM_ALL
  EnvNode* const* macros = nullptr;
  if constexpr (BUILD_FULL) macros = &macro_env_head;
  completion_set_sources(forms, sizeof(forms) / sizeof(forms[0]), macros);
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

void interactive_run(const CommandStep* steps, int count, void (*run_step)(const CommandStep&),
                     bool is_tty) {
  input_is_terminal = is_tty;
  editing = is_tty && line_edit_usable();
  if (editing) {
    errors_on_tty = isatty(2);
    if (errors_on_tty) {
      where_after_message = fatal_after_message;
      fatal_after_message = message_ended_row;
    }
    open_history();
    line_edit_set_continuation_prompt(s_prompt_more);
    offer_forms_and_macros();
  }
  input_refill_hook = editing ? refill_from_editor : refill_plain;
  install_interrupt_handler();
  if (input_is_terminal) fatal_before_interrupt = interrupt_line_break;
  // The line editor writes its own prompt.
  toplevel_run(steps, count, run_step,
               {is_tty && !editing, note_datum_start, drop_typed_input, true});
}
