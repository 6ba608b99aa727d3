// Child processes with piped standard input and output, and the wall clock.
#include "io/process.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "core/args.h"
#include "core/object.h"
#include "io/port.h"

static constexpr int SPAWN_MAX_ARGS = 8;  // list elements passed to the child

// The child's side of a spawn, between fork and execve: only calls that are
// safe in the child of a threaded process. Both pipe ends are first moved
// above the standard descriptors, so one pipe end sitting on descriptor 0
// or 1 (when the interpreter runs with those closed) cannot be overwritten
// before it has been put in place.
[[noreturn]] static void exec_child(const int (&to_child)[2], const int (&from_child)[2],
                                    char* const* argv) {
  int in = fcntl(to_child[0], F_DUPFD, 3);
  int out = fcntl(from_child[1], F_DUPFD, 3);
  if (in < 0 || out < 0) _exit(127);
  close(to_child[0]);
  close(to_child[1]);
  close(from_child[0]);
  close(from_child[1]);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
  close(in);
  close(out);
  char* const no_env[] = {nullptr};
  execve(argv[0], argv, no_env);
  _exit(127);
}

// Program path and arguments are copied into fixed buffers before anything
// is created; one that is too long or holds a NUL byte gives #f, since the
// child would otherwise run with different text than the program gave.
Value bi_spawn_process_stdio(Value args) {
  Value path = arg_string(args, "spawn-process-stdio");
  Value list = arg_list(args, "spawn-process-stdio");
  char bufs[1 + SPAWN_MAX_ARGS][FNAME_BUF_SIZE];
  char* argv[1 + SPAWN_MAX_ARGS + 1];
  int argc = 0;
  if (!copy_fname_to_stack(path, bufs[argc])) return VAL_FALSE;
  argv[argc] = bufs[argc];
  argc++;
  Value elem;
  Value whole = list;
  while (argc <= SPAWN_MAX_ARGS && list_step(list, elem, "spawn-process-stdio", whole)) {
    if (!is_string(elem)) die_error_value("spawn-process-stdio", "not a string", elem);
    if (!copy_fname_to_stack(elem, bufs[argc])) return VAL_FALSE;
    argv[argc] = bufs[argc];
    argc++;
  }
  argv[argc] = nullptr;

  int to_child[2], from_child[2];
  if (pipe2(to_child, 0) != 0) return VAL_FALSE;
  if (pipe2(from_child, 0) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return VAL_FALSE;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(from_child[0]);
    close(from_child[1]);
    close(to_child[0]);
    close(to_child[1]);
    return VAL_FALSE;
  }
  if (pid == 0) exec_child(to_child, from_child, argv);
  close(to_child[0]);
  close(from_child[1]);
  return make_pair(encode_port(to_child[1]), encode_port(from_child[0]));
}

Value bi_current_time_ms(Value) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return make_int(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}
