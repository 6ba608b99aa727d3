// Program entry: the options, start-up in its fixed order, then the
// command-line files or the top-level loop (the interactive loop with -i).
// The evaluator runs on a large stack of its own, so deep non-tail recursion
// fits, and its top bounds the collector's scan.
//
// The command line itself is read in top/command_line.cpp.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>

#include "build/config.h"
#include "core/env.h"
#include "core/heap.h"
#include "core/object.h"
#include "core/stack.h"
#include "eval/analysis.h"
#include "eval/eval.h"
#include "io/printer.h"
#include "io/process.h"
#include "io/reader.h"
#include "lib/random.h"
#include "top/builtin_handlers.h"
#include "top/command_line.h"
#include "top/interactive.h"
#include "top/prelude.h"
#include "top/toplevel.h"

static constexpr size_t EVAL_STACK_SIZE = size_t{1} << 30;    // reserved, touched on demand
static constexpr size_t EVAL_STACK_MIN = size_t{4} << 20;     // the least a limit leaves it
static constexpr size_t EVAL_STACK_MARGIN = size_t{1} << 20;  // room left for a builtin's frames

static int is_tty;

static void eval_text(const char* text, size_t len) {
  InputSwitch input(text, static_cast<int64_t>(len));
  Value datum;
  while (scheme_read(datum)) eval(datum, global_env);
}

static void* run_interpreter(void*) {
  // Only this thread takes SIGINT, so that Ctrl-C cuts its reads short.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  stack_top = static_cast<uint8_t*>(__builtin_frame_address(0));
  stack_nest_limit = reinterpret_cast<uintptr_t>(stack_top) - STACK_NEST_BYTES;
  heap_init();
  frame_stack_fit_limit();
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

  int count;
  const CommandStep* steps = command_line_steps(count);
  if (command_line_interactive()) interactive_run(steps, count, command_line_run, is_tty);
  toplevel_run(steps, count, command_line_run, {is_tty != 0, nullptr, nullptr, false});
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
// descriptors and signals (io/process.h), one malloc arena, since only the
// evaluator's thread allocates and a second arena would reserve 64 MiB of
// address space, and memory refused to the tables kept outside the heap
// ending in the heap's own message rather than an uncaught exception.
static void prepare_process() {
  process_start();
  mallopt(M_ARENA_MAX, 1);
  std::set_new_handler(die_oom);
}

int main(int argc, char** argv) {
  prepare_process();
  command_line_read(argc, argv);
  size_t stack_size = eval_stack_size();
  void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) die_oom();
  stack_limit = reinterpret_cast<uintptr_t>(stack) + EVAL_STACK_MARGIN;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, stack_size);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_interpreter, nullptr) != 0) die_oom();
  pthread_join(thread, nullptr);
  return 0;
}
