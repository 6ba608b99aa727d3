// Loading: a text read from memory of its own, each form it holds evaluated
// at top level, and the loads in progress.
#include "top/load.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/args.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "io/port.h"
#include "io/reader.h"
#include "top/toplevel.h"

// Every load in progress, innermost last: the copy of its file that the
// reader reads. Kept so that an evaluation abandoned in the middle of a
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

