#pragma once
// Writing a run of bytes whole: write(2) may take fewer bytes than it was
// given (a signal, a full pipe, a full disk), and the rest is written after.

#include <cstddef>

// What a write cut short by a signal before taking any byte (EINTR) means.
enum class OnInterrupt {
  RETRY,  // write again
  STOP    // stop there, as after any other error
};

// Writes the `len` bytes at `data` to descriptor `fd`, continuing after a
// short write. True when every byte was written; false at the first write
// that failed (errno says why) or took nothing (errno is then EIO).
bool write_fully(int fd, const void* data, size_t len, OnInterrupt on_interrupt);
