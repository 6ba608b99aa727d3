// The bytes read ahead on each descriptor: one buffer per descriptor that
// has been read through one, made on first use.
#include "io/port_buffer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/heap.h"

namespace {
// The buffers, indexed by descriptor; null where there is none.
struct PortBuffers {
  PortBuffer** of = nullptr;
  uint64_t slots = 0;
};
}  // namespace

static PortBuffers buffers;

static PortBuffer* buffer_of(int fd) {
  return static_cast<uint64_t>(fd) < buffers.slots ? buffers.of[fd] : nullptr;
}

// The slot of fd, the table grown to hold it.
static PortBuffer*& slot_for(int fd) {
  uint64_t slot = static_cast<uint64_t>(fd);
  if (slot >= buffers.slots) {
    uint64_t slots = buffers.slots ? buffers.slots : 64;
    while (slots <= slot) slots *= 2;
    void* grown = realloc(buffers.of, slots * sizeof(PortBuffer*));
    if (!grown) die_oom();
    buffers.of = static_cast<PortBuffer**>(grown);
    memset(buffers.of + buffers.slots, 0, (slots - buffers.slots) * sizeof(PortBuffer*));
    buffers.slots = slots;
  }
  return buffers.of[slot];
}

[[gnu::noinline]] static PortBuffer& make_buffer(int fd) {
  PortBuffer*& b = slot_for(fd);
  // The bytes follow the record, in the same allocation.
  b = static_cast<PortBuffer*>(malloc(sizeof(PortBuffer) + PORT_BUFFER_SIZE));
  if (!b) die_oom();
  *b = {0, 0, PORT_BUFFER_SIZE, fd, false, nullptr, reinterpret_cast<char*>(b + 1)};
  return *b;
}

PortBuffer& port_buffer(int fd) {
  PortBuffer* b = buffer_of(fd);
  return b ? *b : make_buffer(fd);
}

void port_buffer_share(PortBuffer& shared) {
  PortBuffer*& b = slot_for(shared.fd);
  if (b && !b->refill) free(b);
  b = &shared;
}

static bool fill(PortBuffer& b) {
  if (b.refill) return b.refill(b);
  ssize_t got = read(b.fd, b.bytes, b.room);
  if (got <= 0) return false;
  b.start = 0;
  b.end = static_cast<uint32_t>(got);
  return true;
}

// After a datum: where the rest of its line ends, from `from` in the bytes
// waiting, when it holds only blanks and a comment: just past its line
// feed, or `b.end` with `more` set when the bytes end before it (`comment`
// then says whether a comment has begun); `from` when something else
// follows.
static uint32_t blank_rest_end(const PortBuffer& b, uint32_t from, bool& comment, bool& more) {
  more = false;
  for (uint32_t i = from; i < b.end; i++) {
    char c = b.bytes[i];
    if (c == '\n') return i + 1;
    if (c == ';') comment = true;
    if (!comment && c != ' ' && c != '\t' && c != '\r') return from;
  }
  more = true;
  return b.end;
}

// Skips the blank rest of a datum's line, reading on while the bytes end
// before its line feed; false when the stream ends first.
static bool skip_blank_rest(PortBuffer& b) {
  bool comment = false, more = true;
  while (more) {
    if (b.start == b.end && !fill(b)) return false;
    b.start = blank_rest_end(b, b.start, comment, more);
  }
  return true;
}

uint64_t port_buffered(int fd) {
  PortBuffer* b = buffer_of(fd);
  if (!b) return 0;
  uint32_t from = b->start;
  if (b->after_datum) {
    bool comment = false, more;
    from = blank_rest_end(*b, from, comment, more);
  }
  return b->end - from;
}

bool port_buffer_pending(PortBuffer& b, const char*& bytes, uint64_t& n) {
  if (b.after_datum) {
    b.after_datum = false;
    if (!skip_blank_rest(b)) return false;
  }
  if (b.start == b.end && !fill(b)) return false;
  bytes = b.bytes + b.start;
  n = b.end - b.start;
  return true;
}

uint64_t port_buffer_drain(int fd, char* out, uint64_t max) {
  const char* bytes;
  uint64_t n;
  if (max == 0 || port_buffered(fd) == 0) return 0;
  PortBuffer& b = port_buffer(fd);
  if (!port_buffer_pending(b, bytes, n)) return 0;
  if (n > max) n = max;
  memcpy(out, bytes, n);
  port_buffer_consume(b, n);
  return n;
}

void port_buffer_unread(int fd, const char* bytes, uint64_t len) {
  if (len == 0) return;
  PortBuffer& b = port_buffer(fd);
  b.start = 0;
  b.end = static_cast<uint32_t>(len);
  memcpy(b.bytes, bytes, len);
}

bool port_buffer_recv(int fd, char* out, uint64_t max, uint64_t& got) {
  got = port_buffer_drain(fd, out, max);
  if (got > 0) return true;
  PortBuffer* b = buffer_of(fd);
  if (b && b->refill) {
    const char* bytes;
    uint64_t n;
    if (max > 0 && port_buffer_pending(*b, bytes, n)) {
      got = n < max ? n : max;
      memcpy(out, bytes, got);
      port_buffer_consume(*b, got);
    }
    return true;
  }
  ssize_t n = read(fd, out, max);
  if (n < 0) return false;
  got = static_cast<uint64_t>(n);
  return true;
}

void port_buffer_drop(int fd) {
  PortBuffer* b = buffer_of(fd);
  if (!b || b->refill) return;
  free(b);
  buffers.of[fd] = nullptr;
}
