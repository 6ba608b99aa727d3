// Unit test of the read-ahead buffers: after a datum, the blank rest of its
// line goes before anything is taken, also when it runs over several
// refills; counting what waits reads nothing; a shared buffer is read
// through and outlives its descriptor's drop; any other descriptor is read
// straight when nothing waits.
#include "io/port_buffer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/check.h"

[[noreturn]] void die_oom() { abort(); }

// The pieces a shared buffer's refill hands out, one per refill, then the end.
static std::vector<std::string> pieces;
static size_t next_piece, refills;

static bool scripted_refill(PortBuffer& b) {
  refills++;
  if (next_piece == pieces.size()) return false;
  const std::string& p = pieces[next_piece++];
  memcpy(b.bytes, p.data(), p.size());
  b.start = 0;
  b.end = static_cast<uint32_t>(p.size());
  return true;
}

static constexpr int SHARED_FD = 900;  // never read: the refill stands for it
static char shared_bytes[64];
static PortBuffer shared = {0, 0, sizeof shared_bytes, SHARED_FD, false, scripted_refill,
                            shared_bytes};

// The shared buffer, empty, about to hand out `p`.
static void start(std::vector<std::string> p, bool after_datum) {
  pieces = std::move(p);
  next_piece = refills = 0;
  shared.start = shared.end = 0;
  shared.after_datum = after_datum;
  port_buffer_share(shared);
}

// Everything a taker gets from the shared buffer, to the end.
static std::string take_all() {
  std::string got;
  const char* bytes;
  uint64_t n;
  while (port_buffer_pending(shared, bytes, n)) {
    got.append(bytes, n);
    port_buffer_consume(shared, n);
  }
  return got;
}

static void test_blank_rest_of_a_datums_line() {
  struct {
    std::vector<std::string> pieces;
    const char* taken;
  } cases[] = {
      {{"   \nnext"}, "next"},
      {{"  ; a comment\nnext"}, "next"},
      {{" \r\n", "z"}, "z"},
      {{"  x\n"}, "  x\n"},  // something else follows on the line: nothing goes
      {{"\tnext"}, "\tnext"},
      {{"   ", "  ; com", "ment\nnext"}, "next"},  // over three refills
      {{"   ", "x\n"}, "x\n"},                     // the blanks of a whole piece go
      {{"  ;c"}, ""},                              // the end comes first
      {{"\n", "\nb"}, "\nb"},                      // only the one line feed goes
  };
  for (auto& c : cases) {
    start(c.pieces, true);
    CHECK(take_all() == c.taken);
  }
  start({"   \nnext"}, false);  // not after a datum: every byte is taken
  CHECK(take_all() == "   \nnext");
}

// port_buffered counts what a take would give, without a read and without
// taking the rest of the line.
static void test_waiting_bytes() {
  struct {
    const char* piece;
    uint64_t waiting;
  } cases[] = {{"  \nab", 2}, {"   ", 0}, {" ; c", 0}, {"x y", 3}, {"\n", 0}};
  for (auto& c : cases) {
    start({c.piece}, true);
    const char* bytes;
    uint64_t n;
    shared.after_datum = false;
    CHECK(port_buffer_pending(shared, bytes, n));  // the piece is read in
    shared.after_datum = true;
    size_t before = refills;
    CHECK(port_buffered(SHARED_FD) == c.waiting);
    CHECK(port_buffered(SHARED_FD) == c.waiting);
    CHECK(refills == before && shared.after_datum);
  }
}

static void test_shared_buffer() {
  start({"abcdef"}, false);
  char out[16];
  uint64_t got = 99;
  CHECK(port_buffer_recv(SHARED_FD, out, 0, got) && got == 0 && refills == 0);
  CHECK(port_buffer_recv(SHARED_FD, out, 4, got) && got == 4 && memcmp(out, "abcd", 4) == 0);
  CHECK(port_buffered(SHARED_FD) == 2);
  port_buffer_drop(SHARED_FD);  // the bytes stay, and so does the buffer
  CHECK(&port_buffer(SHARED_FD) == &shared && port_buffered(SHARED_FD) == 2);
  CHECK(port_buffer_recv(SHARED_FD, out, 10, got) && got == 2 && memcmp(out, "ef", 2) == 0);
  CHECK(port_buffer_recv(SHARED_FD, out, 10, got) && got == 0);  // its end gives none
}

static void test_ordinary_descriptor() {
  int fds[2];
  CHECK(pipe(fds) == 0);
  CHECK(write(fds[1], "ab\ncd", 5) == 5);
  PortBuffer& b = port_buffer(fds[0]);
  const char* bytes;
  uint64_t n;
  CHECK(port_buffer_pending(b, bytes, n) && n == 5);  // one read takes what has come
  port_buffer_consume(b, 3);
  CHECK(port_buffered(fds[0]) == 2);
  char out[16];
  uint64_t got;
  CHECK(port_buffer_recv(fds[0], out, 10, got) && got == 2 && memcmp(out, "cd", 2) == 0);
  // With nothing waiting, a receive reads the descriptor straight: what it
  // does not ask for stays in the pipe, not in the buffer.
  CHECK(write(fds[1], "xyz", 3) == 3);
  CHECK(port_buffer_recv(fds[0], out, 2, got) && got == 2 && memcmp(out, "xy", 2) == 0);
  CHECK(port_buffered(fds[0]) == 0);
  port_buffer_drop(fds[0]);
  CHECK(port_buffered(fds[0]) == 0);
  close(fds[1]);
  CHECK(port_buffer_recv(fds[0], out, 10, got) && got == 1 && out[0] == 'z');
  CHECK(port_buffer_recv(fds[0], out, 10, got) && got == 0);
  close(fds[0]);
  CHECK(!port_buffer_recv(fds[0], out, 10, got));  // a closed descriptor: an error
}

int main() {
  test_blank_rest_of_a_datums_line();
  test_waiting_bytes();
  test_shared_buffer();
  test_ordinary_descriptor();
  return check_report("port_buffer");
}
