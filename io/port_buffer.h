#pragma once
// The bytes read ahead on each descriptor and not yet handed out.
//
// Whatever reads a descriptor port (read-line, get-line, read, tcp-recv,
// wait-for-input's look, and on standard input the reader itself) takes the
// bytes waiting here first, so that no byte is lost or read twice. A buffer
// is made the first time a descriptor is read through one.

#include <cstdint>

// Room of a descriptor's buffer, unless it is given a buffer of its own.
inline constexpr uint32_t PORT_BUFFER_SIZE = 32768;

struct PortBuffer {
  uint32_t start, end;  // the bytes not yet handed out: bytes[start, end)
  uint32_t room;        // size of `bytes`
  int fd;               // the descriptor it reads
  // Set when the reader has just read a datum from these bytes and the
  // rest of its line has not been looked at: whatever takes the bytes next,
  // other than the reader, first skips that rest when it holds only blanks
  // and a comment, line feed included, as the reader would.
  bool after_datum;
  // Null: the buffer is refilled with one read(2) of `room` bytes. Set for a
  // buffer that a reader of its own shares (standard input's, see
  // port_buffer_share): it refills the empty buffer, setting start and end,
  // and returns false at the end of the stream or on an error.
  bool (*refill)(PortBuffer& b);
  char* bytes;
};

// The buffer of descriptor fd, made empty if it has none.
PortBuffer& port_buffer(int fd);
// Makes `b` (kept for the whole process, with its own refill) the buffer of
// its descriptor. Such a buffer is shared with the reader that set it up:
// port_buffer_drop leaves it, and every read of the descriptor goes through
// it (port_buffer_recv).
void port_buffer_share(PortBuffer& b);

// The bytes waiting on fd that a take would give without a read (after the
// blank rest of a datum's line, see after_datum).
uint64_t port_buffered(int fd);
// The waiting bytes, refilled with one read when there are none: false at
// the end of the stream, on an error or a signal. `n` of them are then
// marked taken with port_buffer_consume.
bool port_buffer_pending(PortBuffer& b, const char*& bytes, uint64_t& n);
inline void port_buffer_consume(PortBuffer& b, uint64_t n) { b.start += static_cast<uint32_t>(n); }
// Moves up to `max` of the waiting bytes, oldest first, to `out`, without a
// read, and returns how many it moved.
uint64_t port_buffer_drain(int fd, char* out, uint64_t max);
// Puts back `len` bytes (at most the buffer's room) as the next to be read,
// into a buffer that has been drained empty.
void port_buffer_unread(int fd, const char* bytes, uint64_t len);
// The next bytes of fd, at most `max`, for tcp-recv: those waiting, without
// a read; else one read(2), into the buffer for a shared one (whose end or
// error gives none), straight into `out` for any other. False on an error of
// that read; `got` is the count.
bool port_buffer_recv(int fd, char* out, uint64_t max, uint64_t& got);
// Forgets the bytes of a descriptor that is being closed or opened anew; a
// shared buffer keeps its bytes (the reader's standard input outlives its
// descriptor).
void port_buffer_drop(int fd);
