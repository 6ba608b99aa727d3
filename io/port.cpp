// Ports, files and loading: file names, load, whole-file reads and writes,
// reading one datum from a string and one line from a descriptor, and the
// input buffers that line reading keeps per descriptor.
#include "io/port.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/args.h"
#include "core/env.h"
#include "core/heap.h"
#include "core/object.h"
// Up to the evaluator: load evaluates each form it reads as a top-level form.
#include "eval/toplevel.h"
#include "io/file_replace.h"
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

// Every load in progress, innermost last: the copy of its file that the
// reader reads. Kept here so that an evaluation abandoned in the middle of a
// load (an error caught by the interactive loop, a resume) can give the
// copies back.
static char** load_texts;
static uint64_t load_depth, load_capacity;

static void load_push(char* bytes) {
  if (load_depth == load_capacity) {
    load_capacity = load_capacity ? load_capacity * 2 : 16;
    void* grown = realloc(load_texts, load_capacity * sizeof(char*));
    if (!grown) die_oom();
    load_texts = static_cast<char**>(grown);
  }
  load_texts[load_depth++] = bytes;
}

uint64_t load_nesting() { return load_depth; }

void load_abandon_to(uint64_t depth) {
  while (load_depth > depth) free(load_texts[--load_depth]);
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

// Bytes at the start of a text that the reader does not see: the first line
// of an executable script, which begins with "#!", up to and including its
// line feed.
static uint64_t script_line_length(const char* text, uint64_t size) {
  if (size < 2 || text[0] != '#' || text[1] != '!') return 0;
  const void* nl = memchr(text, '\n', size);
  return nl ? static_cast<uint64_t>(static_cast<const char*>(nl) - text) + 1 : size;
}

// "Error: load: NAME:LINE: unclosed list" (or string), or for an -e text
// "Error: -e: line LINE: unclosed list". `offset` counts from the start of
// the text, its "#!" line included.
[[noreturn]] static void die_left_open(const char* text, uint64_t offset, const char* name,
                                       bool is_string) {
  uint64_t line = 1;
  for (uint64_t i = 0; i < offset; i++) line += text[i] == '\n';
  const char* what = is_string ? "unclosed string" : "unclosed list";
  char message[FNAME_BUF_SIZE + 64];
  if (name)
    snprintf(message, sizeof(message), "%s:%llu: %s", name, static_cast<unsigned long long>(line),
             what);
  else
    snprintf(message, sizeof(message), "line %llu: %s", static_cast<unsigned long long>(line),
             what);
  die_error(name ? "load" : "-e", message);
}

// The text is read from memory of its own, so nothing done to the file while
// it loads (a form that rewrites or truncates it) can reach the reader. Forms
// it evaluates may load other files, each with its own copy, and the reader's
// input is restored before the copy goes away. A datum that the end of the
// text leaves open is refused, before any of it is evaluated.
Value source_load(char* text, uint64_t length, const char* name, bool (*keep)(Value datum),
                  bool open_end_gives_false) {
  uint64_t depth = load_depth;
  Value result = VAL_VOID;
  load_push(text);
  uint64_t skip = name ? script_line_length(text, length) : 0;
  {
    // The lines of an -e text are named after the option.
    InputSwitch input(text + skip, static_cast<int64_t>(length - skip), name ? name : "-e",
                      name ? strlen(name) : 2, skip ? 2 : 1);
    Value datum;
    while (scheme_read(datum)) {
      int64_t open_at;
      bool is_string;
      if (reader_left_open(open_at, is_string)) {
        if (open_end_gives_false) {
          result = VAL_FALSE;
          break;
        }
        die_left_open(text, skip + static_cast<uint64_t>(open_at), name, is_string);
      }
      if (!keep || keep(datum)) toplevel_eval(datum);
    }
  }
  load_abandon_to(depth);
  return result;
}

// A directory, and any file that cannot be read, gives #f before anything
// is allocated: some file systems report an enormous size for a directory.
Value load_file(Value args, bool (*keep)(Value datum), bool open_end_gives_false) {
  char fname[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "load"), fname)) return VAL_FALSE;
  char* text;
  uint64_t length;
  if (!source_read(fname, text, length)) return VAL_FALSE;
  return source_load(text, length, fname, keep, open_end_gives_false);
}

Value bi_load(Value args) { return load_file(args, nullptr); }

Value bi_open_output_file(Value args) {
  int fd = open_name(arg_string(args, "open-output-file"), CREATE_FLAGS);
  return fd < 0 ? VAL_FALSE : encode_port(fd);
}

Value bi_close_port(Value args) {
  int fd = decode_port(arg_pop(args, "close-port"));
  if (fd < 0) return VAL_VOID;
  port_buffer_drop(fd);
  close(fd);
  return VAL_VOID;
}

Value bi_portp(Value args) { return make_bool(decode_port(arg_pop(args, "port?")) >= 0); }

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
// Input buffers of read-line, one per descriptor.
//
// read-line reads a descriptor in large pieces, so it costs one system call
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
  PortBuffer* b = buffer_of(fd);
  return b ? b->end - b->start : 0;
}

uint64_t port_buffer_drain(int fd, char* out, uint64_t max) {
  PortBuffer* b = buffer_of(fd);
  if (!b) return 0;
  uint64_t n = b->end - b->start;
  if (n > max) n = max;
  memcpy(out, b->bytes + b->start, n);
  b->start += static_cast<uint32_t>(n);
  return n;
}

void port_buffer_drop(int fd) {
  if (PortBuffer* b = buffer_of(fd)) {
    free(b);
    port_buffers[fd] = nullptr;
  }
}

// A line of standard input: taken from the bytes the reader holds first,
// then from descriptor 0, through the reader's buffer (io/reader.h), so that
// a program read from standard input and the lines it reads there never
// take each other's bytes.
static Value read_line_stdin() {
  char line[READ_LINE_MAX];
  int64_t len = 0;
  const char* bytes;
  int64_t n;
  while (len < READ_LINE_MAX && stdin_pending(bytes, n)) {
    int64_t take = n < READ_LINE_MAX - len ? n : READ_LINE_MAX - len;
    const void* nl = memchr(bytes, '\n', static_cast<size_t>(take));
    if (nl) take = static_cast<const char*>(nl) - bytes;
    memcpy(line + len, bytes, static_cast<size_t>(take));
    len += take;
    stdin_consume(nl ? take + 1 : take);
    if (nl) break;
  }
  if (len == 0) return VAL_FALSE;
  return make_string(line, static_cast<uint64_t>(len));
}

// A line feed ends the line and is consumed; a piece of 4094 bytes ends it
// without consuming what follows. Standard input goes through the reader's
// buffer instead of one of its own. A read that gives nothing (end of file,
// an error, a signal) ends it with what was collected.
Value bi_read_line(Value args) {
  int fd = decode_port(arg_pop(args, "read-line"));
  if (fd < 0) return VAL_FALSE;
  if (fd == 0) return read_line_stdin();
  PortBuffer* b = buffer_for(fd);
  char line[READ_LINE_MAX];
  uint32_t len = 0;
  while (len < READ_LINE_MAX) {
    if (b->start == b->end) {
      ssize_t n = read(fd, b->bytes, PORT_BUFFER_SIZE);
      if (n <= 0) break;
      b->start = 0;
      b->end = static_cast<uint32_t>(n);
    }
    uint32_t avail = b->end - b->start;
    uint32_t room = READ_LINE_MAX - len;
    uint32_t scan = avail < room ? avail : room;
    const char* from = b->bytes + b->start;
    const void* nl = memchr(from, '\n', scan);
    uint32_t take = nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - from) : scan;
    memcpy(line + len, from, take);
    len += take;
    b->start += take;
    if (nl) {
      b->start++;
      break;
    }
  }
  if (len == 0) return VAL_FALSE;
  return make_string(line, len);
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
