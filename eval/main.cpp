// Program entry: the options, start-up in its fixed order, then the
// command-line files or the top-level loop (the interactive loop with -i).
// The evaluator runs on a large stack of its own, so deep non-tail recursion
// fits, and its top bounds the collector's scan.
//
// Every text of the command line is here: the usage text, the version line
// and the message for a file that cannot be loaded.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "core/env.h"
#include "core/heap.h"
#include "core/heap_limit.h"
#include "core/object.h"
#include "core/stack.h"
#include "eval/apply.h"
#include "eval/eval.h"
#include "eval/interactive.h"
#include "eval/prelude.h"
#include "eval/registry.h"
#include "eval/toplevel.h"
#include "io/printer.h"
#include "io/process.h"
#include "io/reader.h"
#include "lib/random.h"

uint8_t* stack_top;
uintptr_t stack_limit;

static constexpr size_t EVAL_STACK_SIZE = size_t{1} << 30;    // reserved, touched on demand
static constexpr size_t EVAL_STACK_MIN = size_t{4} << 20;     // the least a limit leaves it
static constexpr size_t EVAL_STACK_MARGIN = size_t{1} << 20;  // room left for a builtin's frames

static constexpr char s_usage_head[] = "Usage: ";
static constexpr char s_usage_body[] =
    " [OPTION]... [FILE]...\n"
    "Runs programs written in the Vesker Lisp.\n"
    "\n"
    "Each FILE is loaded in turn, and the program exits after the last one.\n"
    "Without a FILE, data are read from standard input, evaluated and their\n"
    "values printed, with the prompt \"vesker> \" when it is a terminal.\n"
    "\n"
    "Options:\n"
    "  -i, --interactive  load the FILEs, then read from standard input; an error\n"
    "                     returns to the prompt, and on a terminal lines can be\n"
    "                     edited, earlier lines come back with Up and Down (kept\n"
    "                     in $HOME/.vesker_history) and Ctrl-C stops an evaluation\n"
    "  --heap-limit=SIZE  cap the heap at SIZE bytes (K, M, G suffixes); without\n"
    "                     it vesker-full and vesker-gc stop at 32M in all, and\n"
    "                     vesker-lite at the machine's memory\n"
    "  --help             print this text and exit\n"
    "  --version          print the program's name and version and exit\n"
    "Any other argument beginning with \"-\" is ignored.\n"
    "\n"
    "Programs: vesker-full (macros, quasiquotation, collector), vesker-gc\n"
    "(collector, no macros), vesker-lite (no collector, heap-image portals).\n"
    "\n"
    "Exit status: 0 at the end of the input or after the last FILE; 1 after an\n"
    "error, a FILE that cannot be opened included; or the argument of exit.\n";
static constexpr char err_cannot_open[] = "cannot open ";  // "Error: load: cannot open FILE"

static int is_tty;

// Writes the pieces in one write and ends the process with status 0.
[[noreturn]] static void print_and_exit(std::initializer_list<const char*> pieces) {
  std::string text;
  for (const char* p : pieces) text += p;
  ssize_t r = write(1, text.data(), text.size());
  (void)r;
  _exit(0);
}

// --help and --version, whichever comes first, answer at once.
static void answer_help_or_version(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0)
      print_and_exit({s_usage_head, VESKER_PROGRAM_NAME, s_usage_body});
    if (strcmp(argv[i], "--version") == 0)
      print_and_exit({VESKER_PROGRAM_NAME, " ", VESKER_VERSION, "\n"});
  }
}

static bool wants_interactive(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "-i") == 0 || strcmp(argv[i], "--interactive") == 0) return true;
  return false;
}

// Loads one command-line file through the load builtin; a file that load
// cannot read is an error.
static void load_command_file(const char* name) {
  Value file = make_string(name, strlen(name));
  if (apply_proc_raw(make_builtin(BI_LOAD), make_pair(file, VAL_NIL)) != VAL_FALSE) return;
  char what[512];
  size_t n = sizeof(err_cannot_open) - 1;
  memcpy(what, err_cannot_open, n);
  size_t len = strlen(name);
  if (len > sizeof(what) - 1 - n) len = sizeof(what) - 1 - n;
  memcpy(what + n, name, len);
  what[n + len] = 0;
  die_error("load", what);
}

static void eval_text(const char* text, size_t len) {
  InputSwitch input(text, static_cast<int64_t>(len));
  Value datum;
  while (scheme_read(datum)) eval(datum, global_env);
}

struct Command {
  int argc;
  char** argv;
  bool interactive;
};

static void* run_interpreter(void* arg) {
  const Command* cmd = static_cast<const Command*>(arg);
  // Only this thread takes SIGINT, so that Ctrl-C cuts its reads short.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  stack_top = static_cast<uint8_t*>(__builtin_frame_address(0));
  heap_limit_from_command(cmd->argc, cmd->argv);
  heap_init();
  global_env = nullptr;
  reader_init();
  output_fd = 1;
  unsigned char termios_scratch[256];
  is_tty = ioctl(0, TCGETS, termios_scratch) == 0;
  init_special_forms();
  init_builtins();
  rng_seed(0);
  eval_text(default_prelude, default_prelude_len);
  if constexpr (BUILD_FULL) eval_text(cl_full_prelude, cl_full_prelude_len);

  // The file arguments, in order, gathered at the front of argv.
  int files = 0;
  for (int i = 1; i < cmd->argc; i++)
    if (cmd->argv[i][0] != '-') cmd->argv[1 + files++] = cmd->argv[i];
  if (cmd->interactive) interactive_run(cmd->argv + 1, files, load_command_file, is_tty);
  toplevel_run(cmd->argv + 1, files, load_command_file, {is_tty != 0, nullptr, nullptr, false});
}

// Bytes of address space the process maps now, from /proc; 0 when unknown.
static size_t address_space_in_use() {
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  ssize_t n = read(fd, text, sizeof text);
  close(fd);
  size_t pages = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; i++)
    pages = pages * 10 + static_cast<size_t>(text[i] - '0');
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The evaluator's stack is reserved whole at start-up. Under a limit on the
// address space (ulimit -v) it takes a quarter of what the limit leaves, so
// that the heap keeps room to grow; deep recursion then stops sooner, with
// the evaluator's "recursion too deep".
static size_t eval_stack_size() {
  rlimit r;
  if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return EVAL_STACK_SIZE;
  size_t used = address_space_in_use();
  size_t left = r.rlim_cur > used ? r.rlim_cur - used : 0;
  size_t size = left / 4 & ~(EVAL_STACK_MARGIN - 1);
  if (size > EVAL_STACK_SIZE) return EVAL_STACK_SIZE;
  return size < EVAL_STACK_MIN ? EVAL_STACK_MIN : size;
}

// The process-wide start-up that comes before everything else: the standard
// descriptors and signals (io/process.h), and one malloc arena, since only
// the evaluator's thread allocates and a second arena would reserve 64 MiB
// of address space.
static void prepare_process() {
  process_start();
  mallopt(M_ARENA_MAX, 1);
}

int main(int argc, char** argv) {
  prepare_process();
  answer_help_or_version(argc, argv);
  size_t stack_size = eval_stack_size();
  void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) die_oom();
  stack_limit = reinterpret_cast<uintptr_t>(stack) + EVAL_STACK_MARGIN;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, stack_size);
  Command cmd{argc, argv, wants_interactive(argc, argv)};
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_interpreter, &cmd) != 0) die_oom();
  pthread_join(thread, nullptr);
  return 0;
}
