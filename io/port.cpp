// Ports and files: file names, opening and closing ports, whole-file reads
// and writes, and reading one datum from a string. Reading ports is
// io/port_read.cpp; loading a file is top/load.cpp.
#include "io/port.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/args.h"
#include "core/object.h"
#include "io/file_replace.h"
#include "io/port_buffer.h"
#include "io/reader.h"
#include "io/string_port.h"

static constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_TRUNC;
static constexpr mode_t CREATE_MODE = 0644;
static_assert(CREATE_FLAGS == 0x241 && CREATE_MODE == 0x1A4);

bool copy_fname_to_stack(Value s, char (&buf)[FNAME_BUF_SIZE]) {
  uint64_t len = str_len(s);
  if (len >= FNAME_BUF_SIZE) return false;
  const char* bytes = str_bytes(s);
  if (memchr(bytes, 0, len)) return false;
  memcpy(buf, bytes, len);
  buf[len] = 0;
  return true;
}

// Opens a file name with the system's open(2); -1 when the name is unusable
// (too long, or holding a NUL) or the open fails.
static int open_name(Value name, int flags) {
  char fname[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(name, fname)) return -1;
  return open(fname, flags, CREATE_MODE);
}

// Bytes a source holds up to its end, in memory of its own (malloc), outside
// the heap. A regular file is read at the size it reports: one that shrinks
// while it is read gives the prefix that was there, one that grows the size
// it had when measured. Anything else (a pipe, a FIFO, a device, and a
// regular file that reports no size, as many under /proc do) is read until
// it delivers its end; that blocks as long as it delivers nothing, and in
// the interactive mode Ctrl-C stops it (false, with interrupt_pending set).
bool source_read_fd(int fd, char*& bytes, uint64_t& length) {
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  bool sized = S_ISREG(st.st_mode) && st.st_size > 0;
  uint64_t cap = sized ? static_cast<uint64_t>(st.st_size) : 65536;
  bytes = static_cast<char*>(malloc(cap));
  if (!bytes) return false;
  uint64_t got = 0;
  for (;;) {
    if (got == cap) {
      if (sized) break;
      char* grown = static_cast<char*>(realloc(bytes, cap * 2));
      if (!grown) {
        free(bytes);
        return false;
      }
      bytes = grown;
      cap *= 2;
    }
    ssize_t n = read(fd, bytes + got, cap - got);
    if (n == 0) break;
    if (n > 0) {
      got += static_cast<uint64_t>(n);
    } else if (errno != EINTR || interrupt_pending) {
      free(bytes);
      return false;
    }
  }
  length = got;
  return true;
}

bool source_read(const char* name, char*& bytes, uint64_t& length) {
  int fd;
  do fd = open(name, O_RDONLY);
  while (fd < 0 && errno == EINTR && !interrupt_pending);
  if (fd < 0) {
    if (interrupt_pending) interrupt_raise();
    return false;
  }
  bool read = source_read_fd(fd, bytes, length);
  close(fd);
  if (interrupt_pending) interrupt_raise();
  return read;
}

Value bi_open_output_file(Value args) {
  int fd = open_name(arg_string(args, "open-output-file"), CREATE_FLAGS);
  return fd < 0 ? VAL_FALSE : encode_port(fd);
}

Value bi_close_port(Value args) {
  Value port = arg_pop(args, "close-port");
  if (is_string_port(port)) string_port_close(port);
  int fd = decode_port(port);
  if (fd < 0) return VAL_VOID;
  port_buffer_drop(fd);
  close(fd);
  return VAL_VOID;
}

Value bi_portp(Value args) { return make_bool(is_port(arg_pop(args, "port?"))); }

// The file is replaced whole or not at all (io/file_replace.h): a write that
// fails (a full disk, say) gives #f and leaves the old contents. A file with
// several hard links, or one that is not a regular file, is written in place.
Value bi_write_file(Value args) {
  Value name = arg_string(args, "write-file");
  Value s = arg_string(args, "write-file");
  char fname[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(name, fname)) return VAL_FALSE;
  FileReplace out;
  if (!out.begin(fname, FileReplace::WRITE_FILE)) return VAL_FALSE;
  out.write(str_bytes(s), str_len(s));
  return make_bool(out.commit());
}

// The string is allocated once at the size lseek reports. Reading continues
// until that many bytes have arrived or the file ends early (it shrank), so
// the string never shows bytes the file did not supply; a read error gives #f.
// A directory gives #f before anything is allocated: some file systems
// report an enormous size for one. A pipe, a FIFO or a device is read to its
// end.
Value bi_file_to_string(Value args) {
  int fd = open_name(arg_string(args, "file->string"), O_RDONLY);
  if (fd < 0) return VAL_FALSE;
  struct stat st;
  if (fstat(fd, &st) != 0) st.st_mode = S_IFDIR;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    char* bytes;
    uint64_t length;
    bool read = source_read_fd(fd, bytes, length);
    close(fd);
    if (!read) return VAL_FALSE;
    Value s = make_string(bytes, length);
    free(bytes);
    return s;
  }
  off_t size = S_ISDIR(st.st_mode) ? -1 : lseek(fd, 0, SEEK_END);
  if (size < 0) {
    close(fd);
    return VAL_FALSE;
  }
  lseek(fd, 0, SEEK_SET);
  Value s = make_string_uninit(static_cast<uint64_t>(size));
  char* bytes = str_bytes(s);
  uint64_t got = 0, want = static_cast<uint64_t>(size);
  while (got < want) {
    ssize_t n = read(fd, bytes + got, want - got);
    if (n < 0) {
      close(fd);
      return VAL_FALSE;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  close(fd);
  set_str_len(s, got);
  return s;
}

// The string's own bytes are the text. The volatile copy keeps the string
// in this frame, where the collector sees it, while the reader allocates.
Value bi_read_from_string(Value args) {
  volatile Value text = arg_string(args, "read-from-string");
  Value datum;
  bool found;
  {
    InputSwitch input(str_bytes(text), static_cast<int64_t>(str_len(text)));
    found = scheme_read(datum);
  }
  return found ? datum : VAL_FALSE;
}

Value bi_flush_port(Value) { return VAL_VOID; }

// ---------------------------------------------------------------------------
// Opening ports for input.

// A directory gives #f, as a file that cannot be opened: it has no bytes to
// read. Bytes left buffered under the descriptor's number by an earlier port
// are dropped.
Value bi_open_input_file(Value args) {
  int fd = open_name(arg_string(args, "open-input-file"), O_RDONLY);
  if (fd < 0) return VAL_FALSE;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return VAL_FALSE;
  }
  port_buffer_drop(fd);
  return encode_port(fd);
}

Value bi_delete_file(Value args) {
  Value name = arg_string(args, "delete-file");
  char fname[FNAME_BUF_SIZE];
  if (copy_fname_to_stack(name, fname)) unlink(fname);
  return VAL_VOID;
}

Value bi_current_input_port(Value) { return encode_port(0); }

Value bi_current_output_port(Value) { return encode_port(1); }

Value bi_current_error_port(Value) { return encode_port(2); }

Value bi_file_existsp(Value args) {
  Value name = arg_string(args, "file-exists?");
  char fname[FNAME_BUF_SIZE];
  return make_bool(copy_fname_to_stack(name, fname) && access(fname, F_OK) == 0);
}
