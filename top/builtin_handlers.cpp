// The table of builtin handlers, taken from every floor, and the start-up
// binding of the builtins' names.
#include "top/builtin_handlers.h"

#include "build/config.h"
#include "core/env.h"
#include "core/fatal.h"
#include "core/symbol.h"
#include "eval/apply.h"
#include "eval/registry.h"
#include "gc/arena.h"
#include "gc/collect.h"
#include "gc/snapshot.h"
#include "io/format.h"
#include "io/net.h"
#include "io/port.h"
#include "io/port_read.h"
#include "io/printer.h"
#include "io/process.h"
#include "io/string_port.h"
#include "lib/equality.h"
#include "lib/hashtable.h"
#include "lib/lists.h"
#include "lib/numbers.h"
#include "lib/random.h"
#include "lib/strings.h"
#include "lib/vectors.h"
#include "top/command_line.h"
#include "top/errors.h"
#include "top/load.h"
#include "top/portal.h"

// Each name as a length byte followed by its bytes and a terminating zero.
template <size_t N>
struct LengthPrefixed {
  unsigned char bytes[N + 1];
  constexpr LengthPrefixed(const char (&s)[N]) : bytes{} {
    bytes[0] = static_cast<unsigned char>(N - 1);
    for (size_t i = 0; i + 1 < N; i++) bytes[i + 1] = static_cast<unsigned char>(s[i]);
  }
};

#define BUILTIN(id, name, fn, args, reach, place) static constexpr LengthPrefixed name_##id{name};
#include "eval/builtins.def"
#undef BUILTIN

// Each builtin's name: length-prefixed and zero-terminated.
static const unsigned char* const bi_names[BI_COUNT] = {
#define BUILTIN(id, name, fn, args, reach, place) name_##id.bytes,
#include "eval/builtins.def"
#undef BUILTIN
};

// The fuzzing build (BUILD_SANDBOX) refuses the builtins that reach outside
// the process, so a fed program text can neither touch the machine nor wait
// on it.
template <uint64_t N>
[[noreturn]] static Value bi_refused(Value) {
  die_error(reinterpret_cast<const char*>(bi_names[N] + 1), "not available in the fuzzing build");
}

const BuiltinFn bi_table[BI_COUNT] = {
#define BUILTIN(id, name, fn, args, reach, place) (BUILD_SANDBOX && bi_reaches_outside[id]) ? bi_refused<id> : fn,
#include "eval/builtins.def"
#undef BUILTIN
};

void init_builtins() {
  for (uint64_t n = 0; n < BI_COUNT; n++)
    env_define_global(intern_static(bi_names[n]), make_builtin(n));
  if constexpr (BUILD_GC) arena_apply_hook = apply_proc_raw;
}
