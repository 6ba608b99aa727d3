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
#include "gc/portal.h"
#include "io/printer.h"
#include "io/reader.h"
#include "lib/random.h"

uint8_t* stack_top;
uintptr_t stack_limit;

static constexpr size_t EVAL_STACK_SIZE = size_t{1} << 30;  // reserved, touched on demand
static constexpr size_t EVAL_STACK_MARGIN = size_t{1} << 20;  // room left for a builtin's frames

static int is_tty;

// Runs the next command-line step; the interactive loop calls it with the
// step texts in order, skipping those after an error.
static int next_step;
static void run_command_step(const char*) {
  int count;
  const CommandStep* steps = command_line_steps(count);
  command_line_run(steps[next_step++]);
}

static void eval_text(const char* text, size_t len) {
  InputSwitch input(text, static_cast<int64_t>(len));
  Value datum;
  while (scheme_read(datum)) eval(datum, global_env);
}

[[noreturn]] static void top_level_loop() {
  for (;;) {
    if (is_tty) {
      ssize_t r = write(1, prompt_str, prompt_len);
      (void)r;
    }
    Value datum;
    if (!scheme_read(datum)) _exit(0);
    if (datum == VAL_VOID) continue;
    Value v = portal_eval_toplevel(datum);
    if (v == VAL_VOID) continue;
    scheme_print(v);
    ssize_t r = write(1, "\n", 1);
    (void)r;
  }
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
  for (int i = 0; i < count; i++) command_line_run(steps[i]);
  if (count > 0) _exit(0);
  top_level_loop();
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
