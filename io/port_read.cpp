// Reading ports: lines (read-line, get-line) and data (read) from a
// descriptor or an input string port, and the end-of-file object.
#include "io/port_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/args.h"
#include "core/heap.h"
#include "core/object.h"
#include "io/port_buffer.h"
#include "io/reader.h"
#include "io/string_port.h"

static constexpr int READ_LINE_MAX = 4094;  // longest piece read-line returns

// ---------------------------------------------------------------------------
// Reading lines: read-line and get-line, from a descriptor or a string port.

namespace {
// Where a line comes from: the bytes waiting there (refilled when there are
// none: false at the end, on an error or a signal) and how many were taken.
// A descriptor is read through its buffer (io/port_buffer.h), so that a read
// costs one system call per piece, not per byte, and on standard input the
// lines and the program the reader reads there never take each other's bytes.
class LineSource {
 public:
  // A descriptor's port, or an input string port (which the caller keeps).
  explicit LineSource(Value port) : string_(port) {
    int fd = decode_port(port);
    buffer_ = fd >= 0 ? &port_buffer(fd) : nullptr;
  }

  bool pending(const char*& bytes, uint64_t& n) {
    if (buffer_) return port_buffer_pending(*buffer_, bytes, n);
    n = string_port_unread_count(string_);
    bytes = string_port_unread(string_);
    return n > 0;
  }

  void consume(uint64_t n) {
    if (buffer_)
      port_buffer_consume(*buffer_, n);
    else
      string_port_consume(string_, n);
  }

 private:
  PortBuffer* buffer_;
  Value string_;
};
}  // namespace

namespace {
// Bytes kept outside the heap from call to call, so that an evaluation
// abandoned later leaves nothing behind.
struct Scratch {
  char* bytes = nullptr;
  uint64_t room = 0;

  // Room for `need` bytes at least, by doubling (from `first` bytes); the
  // bytes held are kept.
  void reserve(uint64_t need, uint64_t first) {
    if (need <= room) return;
    uint64_t grown_room = room ? room : first;
    while (grown_room < need) grown_room *= 2;
    char* grown = static_cast<char*>(realloc(bytes, grown_room));
    if (!grown) die_oom();
    bytes = grown;
    room = grown_room;
  }
};
}  // namespace

static Scratch line_scratch;   // the line being collected
static Scratch datum_scratch;  // the bytes of a descriptor read for the datum being read

// Collects the next line into line_scratch, without its line feed, which
// is consumed: at most `max` bytes, and a line cut there leaves the rest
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
    line_scratch.reserve(len + take, 4096);
    if (take) memcpy(line_scratch.bytes + len, bytes, take);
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
  return make_string(line_scratch.bytes, len);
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
  return make_string(line_scratch.bytes, len);
}

// ---------------------------------------------------------------------------
// Reading data from a port.

// Reads one datum from `len` bytes in place; `used` is what the reader took.
static bool read_datum_from(const char* text, uint64_t len, Value& datum, uint64_t& used,
                            bool& left_open) {
  InputSwitch input(text, static_cast<int64_t>(len));
  bool found = scheme_read(datum);
  const char* rest;
  int64_t left;
  reader_unread(rest, left);
  used = len - static_cast<uint64_t>(left);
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
    datum_scratch.reserve(len + PORT_BUFFER_SIZE, 2 * PORT_BUFFER_SIZE);
    uint64_t got = port_buffer_drain(fd, datum_scratch.bytes + len, PORT_BUFFER_SIZE);
    if (got == 0 && !at_end) {
      ssize_t n = read(fd, datum_scratch.bytes + len, PORT_BUFFER_SIZE);
      if (n <= 0)
        at_end = true;
      else
        got = static_cast<uint64_t>(n);
    }
    len += got;
    Value datum;
    uint64_t used;
    bool left_open;
    bool found = read_datum_from(datum_scratch.bytes, len, datum, used, left_open);
    if (!found && at_end) return VAL_EOF;
    char last = used ? datum_scratch.bytes[used - 1] : 0;
    if (found && (at_end || (!left_open && (used < len || last == ')' || last == '"')))) {
      port_buffer_unread(fd, datum_scratch.bytes + used, len - used);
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
