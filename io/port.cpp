// Ports, files and loading: file names, load, whole-file reads and writes,
// reading one datum from a string and one line from a descriptor.
#include "io/port.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/env.h"
#include "core/object.h"
#include "eval/eval.h"
#include "gc/portal.h"
#include "io/reader.h"

static constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_TRUNC;
static constexpr mode_t CREATE_MODE = 0644;
static constexpr int READ_LINE_MAX = 4094;  // longest piece read-line returns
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

// Writes all `len` bytes, continuing after short writes; false on an error.
static bool write_all(int fd, const char* bytes, uint64_t len) {
  while (len) {
    ssize_t n = write(fd, bytes, len);
    if (n <= 0) return false;
    bytes += n;
    len -= static_cast<uint64_t>(n);
  }
  return true;
}

// The mappings of the loads in progress, innermost last.
static std::vector<std::pair<void*, size_t>> loads_open;

void load_abandon_all() {
  for (auto& [text, size] : loads_open) munmap(text, size);
  loads_open.clear();
}

// The file is read in place through a private read-only mapping, which lives
// exactly as long as this load: forms it evaluates may load other files,
// each with its own mapping, and the reader's input is restored before the
// mapping goes away.
Value bi_load(Value args) {
  int fd = open_name(arg_string(args, "load"), O_RDONLY);
  if (fd < 0) return VAL_FALSE;
  off_t size = lseek(fd, 0, SEEK_END);
  if (size <= 0) {
    close(fd);
    return size == 0 ? VAL_VOID : VAL_FALSE;
  }
  lseek(fd, 0, SEEK_SET);
  void* text = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return VAL_FALSE;
  loads_open.emplace_back(text, static_cast<size_t>(size));
  {
    InputSwitch input(static_cast<const char*>(text), size);
    Value datum;
    while (scheme_read(datum)) portal_eval_toplevel(datum);
  }
  loads_open.pop_back();
  munmap(text, static_cast<size_t>(size));
  return VAL_VOID;
}

Value bi_open_output_file(Value args) {
  int fd = open_name(arg_string(args, "open-output-file"), CREATE_FLAGS);
  return fd < 0 ? VAL_FALSE : encode_port(fd);
}

Value bi_close_port(Value args) {
  int fd = decode_port(arg_pop(args, "close-port"));
  if (fd >= 0) close(fd);
  return VAL_VOID;
}

Value bi_portp(Value args) { return make_bool(decode_port(arg_pop(args, "port?")) >= 0); }

// A write that fails (a full disk, say) gives #f rather than claiming the
// file holds the string.
Value bi_write_file(Value args) {
  Value name = arg_string(args, "write-file");
  Value s = arg_string(args, "write-file");
  int fd = open_name(name, CREATE_FLAGS);
  if (fd < 0) return VAL_FALSE;
  bool written = write_all(fd, str_bytes(s), str_len(s));
  close(fd);
  return make_bool(written);
}

// The string is allocated once at the size lseek reports. Reading continues
// until that many bytes have arrived or the file ends early (it shrank), so
// the string never shows bytes the file did not supply; a read error gives #f.
// A directory gives #f before anything is allocated: some file systems
// report an enormous size for one.
Value bi_file_to_string(Value args) {
  int fd = open_name(arg_string(args, "file->string"), O_RDONLY);
  if (fd < 0) return VAL_FALSE;
  struct stat st;
  off_t size = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? -1 : lseek(fd, 0, SEEK_END);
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

// One byte per read(2), so nothing past the line feed is consumed and the
// descriptor can be shared with tcp-recv.
Value bi_read_line(Value args) {
  int fd = decode_port(arg_pop(args, "read-line"));
  if (fd < 0) return VAL_FALSE;
  char line[READ_LINE_MAX];
  int len = 0;
  while (len < READ_LINE_MAX) {
    if (read(fd, line + len, 1) != 1 || line[len] == '\n') break;
    len++;
  }
  if (len == 0) return VAL_FALSE;
  return make_string(line, static_cast<uint64_t>(len));
}

Value bi_delete_file(Value args) {
  Value name = arg_string(args, "delete-file");
  char fname[FNAME_BUF_SIZE];
  if (copy_fname_to_stack(name, fname)) unlink(fname);
  return VAL_VOID;
}
