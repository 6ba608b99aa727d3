// Program entry: the options, start-up in its fixed order, then the
// command-line files or the top-level loop (the interactive loop with -i).
// The evaluator runs on a large stack of its own, so deep non-tail recursion
// fits, and its top bounds the collector's scan.
//
// The command line itself is read in eval/command_line.cpp.
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/env.h"
#include "core/heap.h"
#include "core/object.h"
#include "core/stack.h"
#include "eval/apply.h"
#include "eval/command_line.h"
#include "eval/eval.h"
#include "eval/interactive.h"
#include "eval/prelude.h"
#include "eval/registry.h"
#include "eval/toplevel.h"
#include "io/printer.h"
#include "io/reader.h"
#include "lib/random.h"

uint8_t* stack_top;
uintptr_t stack_limit;

static constexpr size_t EVAL_STACK_SIZE = size_t{1} << 30;  // reserved, touched on demand
static constexpr size_t EVAL_STACK_MARGIN = size_t{1} << 20;  // room left for a builtin's frames

static int is_tty;

// Runs the command-line step whose text the loop hands over; the loop takes
// the steps in order and skips those after an error.
static void run_command_step(const char* text) {
  static int next;
  int count;
  const CommandStep* steps = command_line_steps(count);
  while (next < count && steps[next].text != text) next++;
  if (next < count) command_line_run(steps[next++]);
}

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

  int count;
  const CommandStep* steps = command_line_steps(count);
  std::vector<char*> texts;
  for (int i = 0; i < count; i++) texts.push_back(const_cast<char*>(steps[i].text));
  if (command_line_interactive())
    interactive_run(texts.data(), count, run_command_step, is_tty);
  toplevel_run(texts.data(), count, run_command_step, {is_tty != 0, nullptr, nullptr, false});
}

int main(int argc, char** argv) {
  command_line_read(argc, argv);
  void* stack = mmap(nullptr, EVAL_STACK_SIZE, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) die_oom();
  stack_limit = reinterpret_cast<uintptr_t>(stack) + EVAL_STACK_MARGIN;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, EVAL_STACK_SIZE);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_interpreter, nullptr) != 0) die_oom();
  pthread_join(thread, nullptr);
  return 0;
}
