// The command line: one pass over the arguments sorts them into the
// interpreter's options, the steps to run and the program's arguments.
//
// Every text of the command line is here: the usage text, the version line
// and the messages for a file that cannot be loaded and for -e without text.
#include "top/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "build/config.h"
#include "core/args.h"
#include "core/fatal.h"
#include "core/heap_limit.h"
#include "core/object.h"
#include "eval/backtrace.h"
#include "io/port.h"
#include "top/load.h"

static constexpr char s_usage_head[] = "Usage: ";
static constexpr char s_usage_files[] = " [OPTION]... [FILE]... [-- ARG...]\n       ";
static constexpr char s_usage_script[] = " [OPTION]... SCRIPT [ARG]...\n";
static constexpr char s_usage_body[] =
    "Runs programs written in the Vesker Lisp.\n"
    "\n"
    "Each FILE is loaded in turn, and the program exits after the last one.\n"
    "Without a FILE, data are read from standard input, evaluated and their\n"
    "values printed: at a terminal (standard input and output both) in the\n"
    "interactive mode, as with -i; otherwise in the plain loop, whose first\n"
    "error ends the program, with the prompt \"vesker> \" when standard input\n"
    "is a terminal.\n"
    "A first FILE that begins with \"#!\" is a SCRIPT: every argument after it\n"
    "is one of its ARGs. A program gets the first FILE's name and the ARGs\n"
    "from (command-line).\n"
    "\n"
    "Options:\n"
    "  -e EXPR            evaluate the data in EXPR after the FILEs before it,\n"
    "                     printing nothing of its own; then exit, or with -i\n"
    "                     read on from standard input\n"
    "  -c EXPR            the same as -e EXPR\n"
    "  -i, --interactive  load the FILEs, then read from standard input; an error\n"
    "                     returns to the prompt, and on a terminal lines can be\n"
    "                     edited, earlier lines come back with Up and Down (kept\n"
    "                     in $HOME/.vesker_history) and Ctrl-C stops an evaluation\n"
    "  --plain            without -i, the plain loop also at a terminal\n"
    "  --heap-limit=SIZE  cap the heap at SIZE bytes (K, M, G suffixes); without\n"
    "                     it vesker-full and vesker-gc map at most 32 chunks (of\n"
    "                     1M, or one object larger than that each), and\n"
    "                     vesker-lite stops at the larger of 1G and half the\n"
    "                     machine's memory\n"
    "  --backtrace        after an error's message, say where it happened: the\n"
    "                     file and line of the form and the calls in progress\n"
    "                     (also with -i, or VESKER_BACKTRACE=1 in the environment)\n"
    "  --no-backtrace     only the error's message, also with -i\n"
    "  --help             print this text and exit\n"
    "  --version          print the program's name and version and exit\n"
    "  --                 end the FILEs: the arguments after it are ARGs\n"
    "Any other argument beginning with \"-\" is an error, and nothing runs.\n"
    "\n"
    "An error in a FILE prints its message alone; to see the file and line\n"
    "where it happened and the calls in progress, run it with --backtrace.\n"
    "\n"
    "Programs: vesker-full (macros, quasiquotation, collector), vesker-gc\n"
    "(collector, no macros), vesker-lite (no collector, heap-image portals).\n"
    "\n"
    "Exit status: 0 at the end of the input or after the last FILE; 1 after an\n"
    "error, a FILE that cannot be opened or an unknown option included; or the\n"
    "argument of exit.\n";
static constexpr char err_cannot_open[] = "cannot open ";  // "Error: load: cannot open FILE"
static constexpr char err_expr_missing_e[] = "expected -e EXPR";
static constexpr char err_expr_missing_c[] = "expected -c EXPR";
static constexpr char err_unknown_option[] = "unknown option";  // "Error: unknown option: OPT"

static bool cl_interactive;  // -i or --interactive, or a terminal on both ends
static std::vector<CommandStep> cl_steps;
// What (command-line) lists: the first file's name (or the program's own),
// then the program's arguments.
static const char* cl_name;
static char** cl_rest;
static int cl_rest_count;
// The first file when it had to be read whole to see its first bytes (a
// pipe, a FIFO, a device): its text, given to the loader when its turn comes.
static const char* cl_first_file;
static char* cl_first_text;
static uint64_t cl_first_length;
static bool cl_first_taken;  // read here already (cl_first_text is null when that failed)

// Writes the pieces in one write and ends the process with status 0.
[[noreturn]] static void print_and_exit(std::initializer_list<const char*> pieces) {
  std::string text;
  for (const char* p : pieces) text += p;
  ssize_t r = write(1, text.data(), text.size());
  (void)r;
  _exit(0);
}

// True when the file begins with "#!". A file that is not a regular one is
// read whole here, since its first bytes cannot be looked at twice.
static bool first_file_is_script(const char* name) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  char head[2] = {0, 0};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // load reports it
  } else if (S_ISREG(st.st_mode)) {
    if (pread(fd, head, 2, 0) != 2) head[0] = 0;
  } else {
    cl_first_taken = true;
    if (!source_read_fd(fd, cl_first_text, cl_first_length)) cl_first_text = nullptr;
    if (cl_first_text && cl_first_length >= 2) memcpy(head, cl_first_text, 2);
  }
  close(fd);
  return head[0] == '#' && head[1] == '!';
}

void command_line_read(int argc, char** argv) {
  bool plain = false;                // --plain
  const char* heap_limit = nullptr;  // the SIZE of the last --heap-limit=SIZE
  bool heap_limit_bare = false;      // "--heap-limit" without its SIZE
  bool ended = false;                // "--" was given
  BacktraceAsked backtrace = BacktraceAsked::NEITHER;
  int i = 1;
  for (; i < argc; i++) {
    char* a = argv[i];
    if (strcmp(a, "--") == 0) {
      ended = true;
      i++;
      break;
    }
    if (strcmp(a, "-e") == 0 || strcmp(a, "-c") == 0) {
      if (i + 1 == argc) die_error(a, a[1] == 'e' ? err_expr_missing_e : err_expr_missing_c);
      cl_steps.push_back({argv[++i], true});
      continue;
    }
    if (a[0] == '-') {
      if (strcmp(a, "--help") == 0)
        print_and_exit({s_usage_head, VESKER_PROGRAM_NAME, s_usage_files, VESKER_PROGRAM_NAME,
                        s_usage_script, s_usage_body});
      if (strcmp(a, "--version") == 0)
        print_and_exit({VESKER_PROGRAM_NAME, " ", VESKER_VERSION, "\n"});
      if (strcmp(a, "-i") == 0 || strcmp(a, "--interactive") == 0)
        cl_interactive = true;
      else if (strcmp(a, "--plain") == 0)
        plain = true;
      else if (strcmp(a, "--backtrace") == 0)
        backtrace = BacktraceAsked::ON;
      else if (strcmp(a, "--no-backtrace") == 0)
        backtrace = BacktraceAsked::OFF;
      else if (strncmp(a, "--heap-limit=", 13) == 0)
        heap_limit = a + 13;
      else if (strcmp(a, "--heap-limit") == 0)
        heap_limit_bare = true;
      else
        die_error(err_unknown_option, a);
      continue;
    }
    cl_steps.push_back({a, false});
    if (!cl_first_file) {
      cl_first_file = a;
      if (first_file_is_script(a)) {
        i++;
        break;
      }
    }
  }
  // With nothing to run and a person at a terminal, the interactive mode.
  if (!cl_interactive && !plain && !ended && cl_steps.empty() && isatty(0) && isatty(1))
    cl_interactive = true;
  cl_name = cl_first_file ? cl_first_file : argc > 0 ? argv[0] : "";
  cl_rest = argv + i;
  cl_rest_count = argc - i;
  heap_limit_choose(heap_limit, heap_limit_bare);
  backtrace_from_command(backtrace, cl_interactive);
}

bool command_line_interactive() { return cl_interactive; }

const CommandStep* command_line_steps(int& count) {
  count = static_cast<int>(cl_steps.size());
  return cl_steps.data();
}

void command_line_run(const CommandStep& step) {
  if (step.is_expr) {
    size_t len = strlen(step.text);
    char* copy = static_cast<char*>(malloc(len ? len : 1));
    if (!copy) die_oom();
    memcpy(copy, step.text, len);
    source_load(copy, len, nullptr, nullptr);
    return;
  }
  char* text = nullptr;
  uint64_t length = 0;
  bool read;
  if (cl_first_taken && step.text == cl_first_file) {
    text = cl_first_text;
    length = cl_first_length;
    read = text != nullptr;
    cl_first_taken = false;
  } else {
    read = source_read(step.text, text, length);
  }
  if (read) {
    source_load(text, length, step.text, nullptr);
    return;
  }
  char what[512];
  snprintf(what, sizeof(what), "%s%s", err_cannot_open, step.text);
  die_error("load", what);
}

Value bi_command_line(Value) {
  ListBuilder list;
  list.push(make_string(cl_name, strlen(cl_name)));
  for (int i = 0; i < cl_rest_count; i++) list.push(make_string(cl_rest[i], strlen(cl_rest[i])));
  return list.head;
}

// A name that holds "=" or a NUL byte names no variable.
Value bi_getenv(Value args) {
  Value name = arg_pop(args, "getenv");
  if (!is_string(name)) return VAL_FALSE;
  std::string key(str_bytes(name), str_len(name));
  if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos)
    return VAL_FALSE;
  const char* value = getenv(key.c_str());
  return value ? make_string(value, strlen(value)) : VAL_FALSE;
}
