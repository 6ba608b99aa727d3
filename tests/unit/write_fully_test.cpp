// Unit test of write_fully: a write that a signal cuts short, or cuts off
// before its first byte, is carried on where it stopped (or, when told to,
// stops there), and a reader that has gone is reported as EPIPE.
#include "io/write_fully.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tests/unit/check.h"

static void on_alarm(int) {}

// SIGALRM every `ms` milliseconds from now (0: none), or once when not
// `repeated`, taken by a handler that does not restart the call it
// interrupts.
static void alarm_every(long ms, bool repeated = true) {
  itimerval t{{0, repeated ? ms * 1000 : 0}, {0, ms * 1000}};
  setitimer(ITIMER_REAL, &t, nullptr);
}

// Fills the buffer that `fd` writes to (a pipe's, a socket's), so that its
// next write blocks.
static void fill(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  char chunk[4096] = {};
  while (write(fd, chunk, sizeof chunk) > 0) {
  }
  fcntl(fd, F_SETFL, 0);
}
static void full_pipe(int (&fds)[2]) {
  CHECK(pipe(fds) == 0);
  fill(fds[1]);
}

struct Drain {
  int fd;
  std::vector<char> got;
};

// Reads the pipe to its end, slowly at first so that the writer blocks
// and is interrupted many times.
static void* drain(void* arg) {
  Drain* d = static_cast<Drain*>(arg);
  usleep(50 * 1000);
  char buf[1000];
  for (ssize_t n; (n = read(d->fd, buf, sizeof buf)) > 0;) d->got.insert(d->got.end(), buf, buf + n);
  return nullptr;
}

// Interrupted again and again, every byte still arrives, once and in order.
static void test_interrupted_writes_go_on() {
  int fds[2];
  full_pipe(fds);
  Drain d{fds[0], {}};
  sigset_t alarm_set;
  sigemptyset(&alarm_set);
  sigaddset(&alarm_set, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm_set, nullptr);  // the reader never takes it
  pthread_t reader;
  CHECK(pthread_create(&reader, nullptr, drain, &d) == 0);
  pthread_sigmask(SIG_UNBLOCK, &alarm_set, nullptr);
  std::vector<char> text(1 << 20);
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>(i * 7 + i / 251);
  alarm_every(1);
  CHECK(write_fully(fds[1], text.data(), text.size(), OnInterrupt::RETRY));
  alarm_every(0);
  close(fds[1]);
  pthread_join(reader, nullptr);
  close(fds[0]);
  CHECK(d.got.size() >= text.size());
  if (d.got.size() < text.size()) return;
  size_t before = d.got.size() - text.size();  // the bytes that filled the pipe
  CHECK(memcmp(d.got.data() + before, text.data(), text.size()) == 0);
}

// A write cut off before its first byte stops there when told to. The
// socket's send timeout ends a write that went on waiting instead.
static void test_interrupt_can_stop() {
  int fds[2];
  CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  timeval limit{1, 0};
  setsockopt(fds[1], SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  fill(fds[1]);
  alarm_every(20, false);
  errno = 0;
  CHECK(!write_fully(fds[1], "x", 1, OnInterrupt::STOP));
  CHECK(errno == EINTR);
  alarm_every(0);
  close(fds[0]);
  close(fds[1]);
}

static void test_reader_gone() {
  int fds[2];
  CHECK(pipe(fds) == 0);
  close(fds[0]);
  errno = 0;
  CHECK(!write_fully(fds[1], "abc", 3, OnInterrupt::RETRY));
  CHECK(errno == EPIPE);
  CHECK(write_fully(fds[1], "", 0, OnInterrupt::RETRY));  // nothing to write: no write at all
  close(fds[1]);
}

int main() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = on_alarm;
  sigaction(SIGALRM, &sa, nullptr);
  test_interrupted_writes_go_on();
  test_interrupt_can_stop();
  test_reader_gone();
  return check_report("write_fully");
}
