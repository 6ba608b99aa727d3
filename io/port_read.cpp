// Reading ports: the buffers kept per descriptor, lines (read-line,
// get-line) and data (read) from a descriptor or an input string port, and
// the end-of-file object.
#include "io/port_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/args.h"
#include "core/heap.h"
#include "core/object.h"
#include "io/reader.h"
#include "io/string_port.h"

static constexpr int READ_LINE_MAX = 4094;  // longest piece read-line returns

// ---------------------------------------------------------------------------
// Input buffers, one per descriptor.
//
// read-line, get-line and read read a descriptor in large pieces, so it costs one system call
// per piece, not per byte; what it has read past the line feed waits in the
// descriptor's buffer. Everything else that reads a port takes its bytes
// from there first (port_buffer_drain), so no byte is seen twice or lost.

static constexpr uint32_t PORT_BUFFER_SIZE = 32768;

namespace {
struct PortBuffer {
  uint32_t start, end;  // the bytes not yet handed out: bytes[start, end)
  char bytes[PORT_BUFFER_SIZE];
};
}  // namespace

static PortBuffer** port_buffers;  // indexed by descriptor; null where none
static uint64_t port_buffer_slots;

static PortBuffer* buffer_of(int fd) {
  return static_cast<uint64_t>(fd) < port_buffer_slots ? port_buffers[fd] : nullptr;
}

static PortBuffer* buffer_for(int fd) {
  uint64_t slot = static_cast<uint64_t>(fd);
  if (slot >= port_buffer_slots) {
    uint64_t slots = port_buffer_slots ? port_buffer_slots : 64;
    while (slots <= slot) slots *= 2;
    void* grown = realloc(port_buffers, slots * sizeof(PortBuffer*));
    if (!grown) die_oom();
    port_buffers = static_cast<PortBuffer**>(grown);
    memset(port_buffers + port_buffer_slots, 0, (slots - port_buffer_slots) * sizeof(PortBuffer*));
    port_buffer_slots = slots;
  }
  if (!port_buffers[slot]) {
    PortBuffer* b = static_cast<PortBuffer*>(malloc(sizeof(PortBuffer)));
    if (!b) die_oom();
    b->start = b->end = 0;
    port_buffers[slot] = b;
  }
  return port_buffers[slot];
}

uint64_t port_buffered(int fd) {
  if (fd == 0) return static_cast<uint64_t>(stdin_waiting());
  PortBuffer* b = buffer_of(fd);
  return b ? b->end - b->start : 0;
}

uint64_t port_buffer_drain(int fd, char* out, uint64_t max) {
  if (fd == 0) {
    const char* bytes;
    int64_t n;
    if (max == 0 || stdin_waiting() == 0 || !stdin_pending(bytes, n)) return 0;
    uint64_t got = static_cast<uint64_t>(n) < max ? static_cast<uint64_t>(n) : max;
    memcpy(out, bytes, got);
    stdin_consume(static_cast<int64_t>(got));
    return got;
  }
  PortBuffer* b = buffer_of(fd);
  if (!b) return 0;
  uint64_t n = b->end - b->start;
  if (n > max) n = max;
  memcpy(out, b->bytes + b->start, n);
  b->start += static_cast<uint32_t>(n);
  return n;
}

// Puts back `len` bytes (at most PORT_BUFFER_SIZE) as the next to be read,
// into a buffer that has been drained empty.
static void port_buffer_unread(int fd, const char* bytes, uint64_t len) {
  if (len == 0) return;
  PortBuffer* b = buffer_for(fd);
  b->start = 0;
  b->end = static_cast<uint32_t>(len);
  memcpy(b->bytes, bytes, len);
}

void port_buffer_drop(int fd) {
  if (PortBuffer* b = buffer_of(fd)) {
    free(b);
    port_buffers[fd] = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Reading lines: read-line and get-line, from a descriptor or a string port.

namespace {
// Where a line comes from: the bytes waiting there (refilled when there are
// none: false at the end, on an error or a signal) and how many were taken.
// Standard input goes through the reader's buffer (io/reader.h), so that a
// program read from standard input and the lines it reads there never take
// each other's bytes; any other descriptor through its own buffer, so that a
// read costs one system call per piece, not per byte.
class LineSource {
 public:
  // A descriptor's port, or an input string port (which the caller keeps).
  explicit LineSource(Value port) : fd_(decode_port(port)), string_(port) {}

  bool pending(const char*& bytes, uint64_t& n) {
    if (fd_ < 0) {
      n = string_port_unread_count(string_);
      bytes = string_port_unread(string_);
      return n > 0;
    }
    if (fd_ == 0) {
      int64_t waiting;
      if (!stdin_pending(bytes, waiting)) return false;
      n = static_cast<uint64_t>(waiting);
      return true;
    }
    PortBuffer* b = buffer_for(fd_);
    if (b->start == b->end) {
      ssize_t got = read(fd_, b->bytes, PORT_BUFFER_SIZE);
      if (got <= 0) return false;
      b->start = 0;
      b->end = static_cast<uint32_t>(got);
    }
    bytes = b->bytes + b->start;
    n = b->end - b->start;
    return true;
  }

  void consume(uint64_t n) {
    if (fd_ < 0)
      string_port_consume(string_, n);
    else if (fd_ == 0)
      stdin_consume(static_cast<int64_t>(n));
    else
      buffer_for(fd_)->start += static_cast<uint32_t>(n);
  }

 private:
  int fd_;
  Value string_;
};
}  // namespace

// The bytes of the line being collected, outside the heap: kept from call to
// call, so an evaluation abandoned later leaves nothing behind.
static char* line_bytes;
static uint64_t line_room;

// Collects the next line into line_bytes, without its line feed, which is
// consumed: at most `max` bytes, and a line cut there leaves the rest
// unread. False when the source was at its end before anything came.
static bool collect_line(LineSource& src, uint64_t max, uint64_t& len) {
  len = 0;
  bool any = false;
  const char* bytes;
  uint64_t n;
  while (len < max && src.pending(bytes, n)) {
    any = true;
    uint64_t take = n < max - len ? n : max - len;
    const void* nl = memchr(bytes, '\n', take);
    if (nl) take = static_cast<uint64_t>(static_cast<const char*>(nl) - bytes);
    if (len + take > line_room) {
      uint64_t room = line_room ? line_room : 4096;
      while (room < len + take) room *= 2;
      char* grown = static_cast<char*>(realloc(line_bytes, room));
      if (!grown) die_oom();
      line_bytes = grown;
      line_room = room;
    }
    if (take) memcpy(line_bytes + len, bytes, take);
    len += take;
    src.consume(nl ? take + 1 : take);
    if (nl) break;
  }
  return any;
}

// #f for anything that is not a port it can read, as for a read error.
Value bi_read_line(Value args) {
  Value port = arg_pop(args, "read-line");
  if (is_string_port(port) ? !string_port_is(port, SP_INPUT) : decode_port(port) < 0)
    return VAL_FALSE;
  LineSource src(port);
  uint64_t len;
  collect_line(src, READ_LINE_MAX, len);
  if (len == 0) return VAL_FALSE;
  return make_string(line_bytes, len);
}

// A port to read from, for `who`: a string port open for input, or a
// descriptor open for reading. Standard output and standard error are
// output ports, whatever their descriptors allow.
static void check_input_port(Value port, const char* who) {
  if (is_string_port(port)) {
    string_port_check(port, SP_INPUT, who);
    return;
  }
  int fd = decode_port(port);
  if (fd < 0) die_error_value(who, "not a port", port);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) die_error_value(who, "port is closed", port);
  if (fd == 1 || fd == 2 || (flags & O_ACCMODE) == O_WRONLY)
    die_error_value(who, "not an input port", port);
}

Value bi_get_line(Value args) {
  Value port = arg_pop(args, "get-line");
  check_input_port(port, "get-line");
  LineSource src(port);
  uint64_t len;
  if (!collect_line(src, UINT64_MAX, len)) return VAL_EOF;
  return make_string(line_bytes, len);
}

// ---------------------------------------------------------------------------
// Reading data from a port.

// The bytes of a descriptor port read for the datum being read, kept from
// call to call as line_bytes are.
static char* datum_bytes;
static uint64_t datum_room;

// Reads one datum from `len` bytes in place; `used` is what the reader took.
static bool read_datum_from(const char* text, uint64_t len, Value& datum, uint64_t& used,
                            bool& left_open) {
  InputSwitch input(text, static_cast<int64_t>(len));
  bool found = scheme_read(datum);
  used = static_cast<uint64_t>(input_pos);
  int64_t offset;
  bool is_string;
  left_open = reader_left_open(offset, is_string);
  return found;
}

// A descriptor other than standard input delivers its bytes in pieces; the
// datum is read once the bytes at hand hold all of it: something follows it
// (the byte that ended it was seen), it ends with its own closing
// parenthesis or double quote, or the descriptor is at its end. Until then
// another piece is read and the datum read again from its start. What
// follows the datum goes back into the descriptor's buffer for the next read.
static Value read_datum_fd(int fd) {
  uint64_t len = 0;
  bool at_end = false;
  for (;;) {
    if (datum_room - len < PORT_BUFFER_SIZE) {
      uint64_t room = datum_room ? datum_room * 2 : 2 * PORT_BUFFER_SIZE;
      char* grown = static_cast<char*>(realloc(datum_bytes, room));
      if (!grown) die_oom();
      datum_bytes = grown;
      datum_room = room;
    }
    uint64_t got = port_buffer_drain(fd, datum_bytes + len, PORT_BUFFER_SIZE);
    if (got == 0 && !at_end) {
      ssize_t n = read(fd, datum_bytes + len, PORT_BUFFER_SIZE);
      if (n <= 0)
        at_end = true;
      else
        got = static_cast<uint64_t>(n);
    }
    len += got;
    Value datum;
    uint64_t used;
    bool left_open;
    bool found = read_datum_from(datum_bytes, len, datum, used, left_open);
    if (!found && at_end) return VAL_EOF;
    char last = used ? datum_bytes[used - 1] : 0;
    if (found && (at_end || (!left_open && (used < len || last == ')' || last == '"')))) {
      port_buffer_unread(fd, datum_bytes + used, len - used);
      return datum;
    }
  }
}

// Without a port, standard input.
Value bi_read(Value args) {
  Value port = is_pair(args) ? car(args) : encode_port(0);
  check_input_port(port, "read");
  Value datum;
  if (is_string_port(port)) {
    uint64_t used;
    bool left_open;
    bool found = read_datum_from(string_port_unread(port), string_port_unread_count(port), datum,
                                 used, left_open);
    string_port_consume(port, used);
    return found ? datum : VAL_EOF;
  }
  int fd = decode_port(port);
  if (fd == 0) return scheme_read_stdin(datum) ? datum : VAL_EOF;
  return read_datum_fd(fd);
}

Value bi_eof_object(Value) { return VAL_EOF; }

Value bi_eof_objectp(Value args) { return make_bool(arg_pop(args, "eof-object?") == VAL_EOF); }
