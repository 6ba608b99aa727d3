// Child processes with piped standard input and output, the wall clock, and
// the process-wide set-up of descriptors and signals.
#include "io/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "core/args.h"
#include "core/object.h"
#include "io/port.h"

static constexpr int SPAWN_MAX_ARGS = 8;  // list elements passed to the child

// The dispositions the program was started with, given back to children.
static struct sigaction entry_sigpipe, entry_sigchld;

void process_start() {
  for (int fd = 0; fd <= 2; fd++) {
    // open returns the lowest free descriptor, which is this one: the lower
    // ones are open by now.
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, &entry_sigpipe);
  // SA_NOCLDWAIT: an ended child leaves no zombie. The disposition stays the
  // default one, and execve clears the flag, so children's programs see
  // nothing of it.
  sa.sa_handler = SIG_DFL;
  sa.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &sa, &entry_sigchld);
}

[[noreturn]] void process_output_gone() {
  if (entry_sigpipe.sa_handler != SIG_IGN) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
    raise(SIGPIPE);
  }
  die_error("output", "standard output is closed");
}

// Highest descriptor number a child could have inherited, plus one: the
// bound of the closing loop where close_range(2) is not available.
static int descriptor_bound() {
  rlimit r;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY || r.rlim_cur > 1 << 20)
    return 1 << 20;
  return static_cast<int>(r.rlim_cur);
}

// The child's side of a spawn, between fork and execve: only calls that are
// safe in the child of a threaded process. Both pipe ends are first moved
// above the standard descriptors, so one pipe end sitting on descriptor 0
// or 1 cannot be overwritten before it has been put in place. Then every
// descriptor above 2 is closed: the child's program gets its standard input
// and output and the interpreter's standard error, and nothing else the
// interpreter holds (another child's pipe, a listening socket, a file).
[[noreturn]] static void exec_child(const int (&to_child)[2], const int (&from_child)[2],
                                    char* const* argv, int fd_bound) {
  int in = fcntl(to_child[0], F_DUPFD, 3);
  int out = fcntl(from_child[1], F_DUPFD, 3);
  if (in < 0 || out < 0) _exit(127);
  close(to_child[0]);
  close(to_child[1]);
  close(from_child[0]);
  close(from_child[1]);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
  if (close_range(3, ~0U, 0) != 0)
    for (int fd = 3; fd < fd_bound; fd++) close(fd);
  sigaction(SIGPIPE, &entry_sigpipe, nullptr);
  sigaction(SIGCHLD, &entry_sigchld, nullptr);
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

  // Close-on-exec from the start, so that a child spawned while these exist
  // never holds them; the child's own copies on 0 and 1 are made by dup2,
  // which clears the flag.
  int to_child[2], from_child[2];
  int fd_bound = descriptor_bound();
  if (pipe2(to_child, O_CLOEXEC) != 0) return VAL_FALSE;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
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
  if (pid == 0) exec_child(to_child, from_child, argv, fd_bound);
  close(to_child[0]);
  close(from_child[1]);
  return make_pair(encode_port(to_child[1]), encode_port(from_child[0]));
}

Value bi_current_time_ms(Value) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return make_int(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}
