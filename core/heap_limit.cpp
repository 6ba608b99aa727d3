// The heap limit, from the command line or the environment.
#include "core/heap_limit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "build/config.h"
#include "core/fatal.h"
#include "core/heap.h"

uint64_t heap_max_bytes;
const char* heap_oom_hint;

static constexpr char HEAP_LIMIT_OPTION[] = "--heap-limit";
static constexpr char HEAP_LIMIT_VARIABLE[] = "VESKER_HEAP_LIMIT";

// Where heap_max_bytes came from: the option or the variable; null when
// neither gave it.
static const char* limit_source;

uint64_t heap_limit_given() { return limit_source ? heap_max_bytes : 0; }

void die_oom_limit() {
  static char text[200];
  if (heap_max_bytes == 0) {
    heap_oom_hint = "  the heap reached its default limit of 32 chunks; raise it with --heap-limit=SIZE";
  } else {
    // A limit in bytes: given by the option or the variable, or, with
    // neither, the lite build's default.
    uint64_t n = heap_max_bytes;
    const char* suffix = "";
    for (const char* s : {"K", "M", "G"}) {
      if (n % 1024) break;
      n /= 1024;
      suffix = s;
    }
    auto size = static_cast<unsigned long long>(n);
    if (!limit_source)
      snprintf(text, sizeof text,
               "  the heap reached its default limit of %llu%s; raise it with --heap-limit=SIZE",
               size, suffix);
    else
      snprintf(text, sizeof text,
               "  the heap reached its limit of %llu%s, set by %s; raise it with a larger %s", size,
               suffix, limit_source,
               limit_source == HEAP_LIMIT_OPTION ? "--heap-limit=SIZE"
                                                 : "VESKER_HEAP_LIMIT or --heap-limit=SIZE");
    heap_oom_hint = text;
  }
  die_unhandled(err_oom);
}

// The smallest limit: one chunk (collector builds) or one region (lite).
static const char* const s_limit_too_small =
    BUILD_GC ? "size below one heap chunk (1M)" : "size below one heap region (64M)";

uint64_t heap_limit_parse(const char* text, const char** what) {
  if (*text == 0) {
    *what = "empty size";
    return 0;
  }
  if (*text == '-') {
    *what = "negative size";
    return 0;
  }
  if (*text < '0' || *text > '9') {
    *what = "not a size (digits, then optionally K, M or G)";
    return 0;
  }
  uint64_t n = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    uint64_t digit = static_cast<uint64_t>(*text - '0');
    // Tests before multiplying, so n never wraps: after 1844674407370955161 a digit 5 still fits
    // in 64 bits, a 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) {
      *what = "size too large";
      return 0;
    }
    n = n * 10 + digit;
  }
  int shift = 0;
  switch (*text) {
    case 'K': case 'k': shift = 10; text++; break;
    case 'M': case 'm': shift = 20; text++; break;
    case 'G': case 'g': shift = 30; text++; break;
    default: break;
  }
  if (*text != 0) {
    *what = "not a size (digits, then optionally K, M or G)";
    return 0;
  }
  // No mapping reaches 2^47 bytes, the size of the user address space.
  if (n > (uint64_t{1} << 47) >> shift) {
    *what = "size too large";
    return 0;
  }
  // The bound was shifted down instead of n up, so this shift cannot overflow: with G, n is at
  // most 131072.
  n <<= shift;
  // Also refuses a plain 0, which leaves the return value 0 free to mean failure.
  if (n < HEAP_SIZE) {
    *what = s_limit_too_small;
    return 0;
  }
  return n;
}

void heap_limit_choose(const char* option_size, bool option_bare) {
  const char* who = HEAP_LIMIT_OPTION;
  if (option_bare) die_error(who, "expected --heap-limit=SIZE");
  const char* text = option_size;
  if (!text) {
    // An empty variable counts as unset.
    text = getenv(HEAP_LIMIT_VARIABLE);
    if (text && *text == 0) text = nullptr;
    who = HEAP_LIMIT_VARIABLE;
  }
  if (!text) return;
  const char* what = nullptr;
  uint64_t n = heap_limit_parse(text, &what);
  if (n == 0) die_error(who, what);
  heap_max_bytes = n;
  limit_source = who;
}

// The number after `key` in /proc/meminfo's text, in bytes (the file counts
// kB); false when the key is missing.
static bool meminfo_bytes(const char* text, const char* key, uint64_t& bytes) {
  const char* p = strstr(text, key);
  if (!p) return false;
  p += strlen(key);
  while (*p == ' ') p++;
  uint64_t kb = 0;
  for (; *p >= '0' && *p <= '9'; p++) kb = kb * 10 + static_cast<uint64_t>(*p - '0');
  bytes = kb << 10;
  return true;
}

// The text of /proc/meminfo in `text`, or false.
static bool read_meminfo(char (&text)[8192]) {
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = 0;
  return true;
}

bool heap_machine_can_give(uint64_t bytes) {
  char text[8192];
  if (!read_meminfo(text)) return true;
  uint64_t available = 0, swap = 0;
  if (!meminfo_bytes(text, "MemAvailable:", available)) return true;
  meminfo_bytes(text, "SwapFree:", swap);
  return bytes <= available + swap;
}

uint64_t heap_default_limit_lite() {
  char text[8192];
  uint64_t total = 0;
  if (!read_meminfo(text) || !meminfo_bytes(text, "MemTotal:", total)) return HEAP_LITE_DEFAULT_MIN;
  return total / 2 > HEAP_LITE_DEFAULT_MIN ? total / 2 : HEAP_LITE_DEFAULT_MIN;
}
