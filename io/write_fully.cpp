// Writing a run of bytes whole (see the header).
#include "io/write_fully.h"

#include <errno.h>
#include <unistd.h>

bool write_fully(int fd, const void* data, size_t len, OnInterrupt on_interrupt) {
  const char* p = static_cast<const char*>(data);
  while (len) {
    ssize_t n = write(fd, p, len);
    // Neither p nor len has moved, so the retry offers the same bytes.
    if (n < 0 && errno == EINTR && on_interrupt == OnInterrupt::RETRY) continue;
    if (n < 0) return false;
    // Looping on zero might never end, and write sets no errno for it.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    // After 4 of 10 bytes, the next pass writes 6 from offset 4.
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}
