// TCP sockets over IPv4: listening, accepting, connecting, and moving bytes
// with plain read(2), write(2) and sendfile(2); waiting on several ports at
// once with poll(2). Failures give #f, silently. A peer that has gone makes
// writes fail (SIGPIPE is ignored), so the program goes on.
#include "io/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/args.h"
#include "core/object.h"
#include "io/port.h"
#include "io/port_buffer.h"
#include "io/string_port.h"

static constexpr int TCP_BACKLOG = 128;
static constexpr int64_t TCP_RECV_MAX = 65536;  // most bytes one tcp-recv takes

// The address of a port number (its low 16 bits) at an IPv4 address given
// as four bytes, first part first.
static sockaddr_in make_address(const uint8_t (&ip)[4], int64_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  memcpy(&a.sin_addr, ip, 4);
  return a;
}

// Sockets are close-on-exec, like every descriptor the interpreter opens for
// itself: a child never keeps one open (or a port bound) behind its back.
static int new_tcp_socket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

Value bi_tcp_listen(Value args) {
  int64_t port = arg_int(args, "tcp-listen");
  int fd = new_tcp_socket();
  if (fd < 0) return VAL_FALSE;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  static constexpr uint8_t any[4] = {0, 0, 0, 0};
  sockaddr_in a = make_address(any, port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, TCP_BACKLOG) != 0) {
    close(fd);
    return VAL_FALSE;
  }
  return encode_port(fd);
}

Value bi_tcp_accept(Value args) {
  int fd = decode_port(arg_pop(args, "tcp-accept"));
  if (fd < 0) return VAL_FALSE;
  sockaddr_in peer;
  socklen_t len = sizeof peer;
  int conn = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  return conn < 0 ? VAL_FALSE : encode_port(conn);
}

// Dotted decimal only, never a host name: digits build the current part,
// each period stores its low 8 bits; parts never given stay 0. Anything but
// digits and periods, or a fourth period, is refused.
static bool parse_dotted_address(Value s, uint8_t (&ip)[4]) {
  const char* p = str_bytes(s);
  uint64_t n = str_len(s);
  unsigned part = 0;
  uint64_t value = 0;
  for (uint64_t i = 0; i < n; i++) {
    char c = p[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint64_t>(c - '0');
    } else if (c == '.') {
      ip[part++] = static_cast<uint8_t>(value);
      value = 0;
      if (part == 4) return false;
    } else {
      return false;
    }
  }
  ip[part] = static_cast<uint8_t>(value);
  return true;
}

Value bi_tcp_connect(Value args) {
  Value host = arg_string(args, "tcp-connect");
  int64_t port = arg_int(args, "tcp-connect");
  uint8_t ip[4] = {0, 0, 0, 0};
  if (!parse_dotted_address(host, ip)) return VAL_FALSE;
  int fd = new_tcp_socket();
  if (fd < 0) return VAL_FALSE;
  sockaddr_in a = make_address(ip, port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return VAL_FALSE;
  }
  return encode_port(fd);
}

// The string is allocated at the requested size before the read; its length
// word then records the bytes that arrived (0 at end of stream). Bytes read
// ahead on the port (by read-line, say, or on standard input by the reader)
// come first, without a read (io/port_buffer.h).
static Value string_port_recv(Value port, uint64_t want);

Value bi_tcp_recv(Value args) {
  Value port = arg_pop(args, "tcp-recv");
  int fd = decode_port(port);
  if (fd < 0 && !is_string_port(port)) return VAL_FALSE;
  int64_t want = arg_int(args, "tcp-recv");
  if (want < 0) return VAL_FALSE;
  if (want > TCP_RECV_MAX) want = TCP_RECV_MAX;
  if (fd < 0) return string_port_recv(port, static_cast<uint64_t>(want));
  Value s = make_string_uninit(static_cast<uint64_t>(want));
  uint64_t got;
  if (!port_buffer_recv(fd, str_bytes(s), static_cast<uint64_t>(want), got)) return VAL_FALSE;
  set_str_len(s, got);
  return s;
}

// One write(2); a short write is not retried, the count says what went out.
Value bi_tcp_send(Value args) {
  int fd = decode_port(arg_pop(args, "tcp-send"));
  if (fd < 0) return VAL_FALSE;
  Value s = arg_string(args, "tcp-send");
  ssize_t n = write(fd, str_bytes(s), str_len(s));
  return n < 0 ? VAL_FALSE : make_int(n);
}

// As many bytes as the descriptor takes without waiting, from byte `start`
// of the string: a socket is sent to without blocking; any other descriptor
// is written only when poll(2) says it is writable, and then at most
// PIPE_BUF bytes, which a pipe with room takes whole. 0 when it takes none.
Value bi_tcp_send_now(Value args) {
  int fd = decode_port(arg_pop(args, "tcp-send-now"));
  Value s = arg_string(args, "tcp-send-now");
  int64_t start = is_pair(args) ? arg_int(args, "tcp-send-now") : 0;
  if (start < 0 || static_cast<uint64_t>(start) > str_len(s))
    die_error_value("tcp-send-now", "index out of range", make_int(start));
  if (fd < 0) return VAL_FALSE;
  const char* bytes = str_bytes(s) + start;
  uint64_t len = str_len(s) - static_cast<uint64_t>(start);
  if (len == 0) return make_int(0);
  ssize_t n;
  do n = send(fd, bytes, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0 && errno == ENOTSOCK) {
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, 0) < 0) return VAL_FALSE;
    if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) return make_int(0);
    do n = write(fd, bytes, len < PIPE_BUF ? len : PIPE_BUF);
    while (n < 0 && errno == EINTR);
  }
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? make_int(0) : VAL_FALSE;
  return make_int(n);
}

// The bytes go from the file to the port inside the kernel, never through
// the heap. The file's own position advances with each sendfile(2) call.
Value bi_tcp_sendfile(Value args) {
  int out = decode_port(arg_pop(args, "tcp-sendfile"));
  if (out < 0) return VAL_FALSE;
  Value name = arg_string(args, "tcp-sendfile");
  char fname[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(name, fname)) return VAL_FALSE;
  int in = open(fname, O_RDONLY);
  if (in < 0) return VAL_FALSE;
  off_t size = lseek(in, 0, SEEK_END);
  if (size < 0) {
    close(in);
    return VAL_FALSE;
  }
  lseek(in, 0, SEEK_SET);
  for (uint64_t left = static_cast<uint64_t>(size); left;) {
    ssize_t n = sendfile(out, in, nullptr, left);
    if (n < 0) {
      close(in);
      return VAL_FALSE;
    }
    if (n == 0) break;
    left -= static_cast<uint64_t>(n);
  }
  close(in);
  return make_int(size);
}

// The next bytes of an input string port, "" at its end; #f for any other
// string port, as for a descriptor that cannot be read.
static Value string_port_recv(Value port, uint64_t want) {
  if (!string_port_is(port, SP_INPUT)) return VAL_FALSE;
  uint64_t waiting = string_port_unread_count(port);
  uint64_t n = waiting < want ? waiting : want;
  Value s = make_string_uninit(n);
  if (n) memcpy(str_bytes(s), string_port_unread(port), n);
  string_port_consume(port, n);
  return s;
}

// The poll(2) entries of one wait, kept between calls.
static pollfd* wait_entries;
static uint64_t wait_capacity;

// A port is ready when reading it would not block: bytes or the end of the
// stream wait there, a connection waits on a listening socket, or the
// descriptor is broken (a read then fails at once). Ports whose read-ahead
// buffer holds bytes are ready without asking the system, and then the
// others are only looked at, never waited for. A string port never makes a
// read wait, so it is always ready. The ready ports come back in the order
// given; none when the time runs out.
Value bi_wait_for_input(Value args) {
  Value ports = arg_list(args, "wait-for-input");
  int64_t ms = arg_int(args, "wait-for-input");
  uint64_t count = 0;
  bool buffered = false;
  Value elem;
  for (Value l = ports; list_step(l, elem, "wait-for-input", ports);) {
    int fd = decode_port(elem);
    if (fd < 0 && !is_string_port(elem)) die_error_value("wait-for-input", "not a port", elem);
    if (count == wait_capacity) {
      uint64_t capacity = wait_capacity ? wait_capacity * 2 : 64;
      void* grown = realloc(wait_entries, capacity * sizeof(pollfd));
      if (!grown) die_oom();
      wait_entries = static_cast<pollfd*>(grown);
      wait_capacity = capacity;
    }
    wait_entries[count++] = {fd, POLLIN, 0};  // poll passes over a negative fd
    if (fd < 0 || port_buffered(fd) > 0) buffered = true;
  }
  int timeout = buffered ? 0 : ms < 0 ? -1 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  if (poll(wait_entries, count, timeout) < 0) return VAL_FALSE;
  ListBuilder ready;
  uint64_t i = 0;
  for (Value l = ports; is_pair(l); l = cdr(l), i++) {
    const pollfd& e = wait_entries[i];
    if (e.fd < 0 || e.revents != 0 || port_buffered(e.fd) > 0) ready.push(car(l));
  }
  return ready.head;
}
