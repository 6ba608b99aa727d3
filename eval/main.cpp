// Program entry: start-up in its fixed order, then the command-line files or
// the interactive loop. The evaluator runs on a large stack of its own, so
// deep non-tail recursion fits, and its top bounds the collector's scan.
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "core/env.h"
#include "core/heap.h"
#include "core/heap_limit.h"
#include "core/object.h"
#include "core/stack.h"
#include "eval/apply.h"
#include "eval/eval.h"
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

static const char prompt_str[] = "vesker> ";
static constexpr size_t prompt_len = sizeof(prompt_str) - 1;
static_assert(prompt_len == 8);

static int is_tty;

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

struct Command {
  int argc;
  char** argv;
};

static void* run_interpreter(void* arg) {
  const Command* cmd = static_cast<const Command*>(arg);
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

  bool loaded = false;
  for (int i = 1; i < cmd->argc; i++) {
    const char* name = cmd->argv[i];
    if (name[0] == '-') continue;
    Value file = make_string(name, strlen(name));
    apply_proc_raw(make_builtin(BI_LOAD), make_pair(file, VAL_NIL));
    loaded = true;
  }
  if (loaded) _exit(0);
  top_level_loop();
}

int main(int argc, char** argv) {
  void* stack = mmap(nullptr, EVAL_STACK_SIZE, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) die_oom();
  stack_limit = reinterpret_cast<uintptr_t>(stack) + EVAL_STACK_MARGIN;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, EVAL_STACK_SIZE);
  Command cmd{argc, argv};
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_interpreter, &cmd) != 0) die_oom();
  pthread_join(thread, nullptr);
  return 0;
}
