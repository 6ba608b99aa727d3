#pragma once
// The builtin registry as the evaluator sees it: the number and the facts of
// each builtin, derived from the one table in eval/builtins.def, and the call
// of a builtin by its number. The table of handlers takes builtins from every
// floor, so it is made above them all, in top/builtin_handlers.cpp.

#include <cstdint>

#include "build/config.h"
#include "core/value.h"

enum BuiltinNumber : uint64_t {
#define BUILTIN(id, name, fn, args, reach, place) id,
#include "eval/builtins.def"
#undef BUILTIN
  BI_COUNT
};
static_assert(BI_COUNT == (BUILD_GC ? 173 : 168));
static_assert(BI_STRTOSYM == (BUILD_GC ? 129 : 124) && BI_READLINE == 123);

// Every handler has this shape: the evaluated arguments as one list in, one
// value out.
using BuiltinFn = Value (*)(Value args);

// The values of the table's two fact columns.
inline constexpr bool BUILTIN_READS = true, BUILTIN_KEEPS = false;
inline constexpr bool BUILTIN_OUTSIDE = true, BUILTIN_INSIDE = false;

// True for each builtin that only reads its argument list and keeps no pair
// of it.
inline constexpr bool bi_reads_args_only[BI_COUNT] = {
#define BUILTIN(id, name, fn, args, reach, place) BUILTIN_##args,
#include "eval/builtins.def"
#undef BUILTIN
};
// True for each builtin that reaches outside the process.
inline constexpr bool bi_reaches_outside[BI_COUNT] = {
#define BUILTIN(id, name, fn, args, reach, place) BUILTIN_##reach,
#include "eval/builtins.def"
#undef BUILTIN
};

extern const BuiltinFn bi_table[BI_COUNT];  // handler of each number

// Calls the builtin `b` with an argument list.
inline Value call_builtin(Value b, Value args) {
  uint64_t n = builtin_number(b);
  return n < BI_COUNT ? bi_table[n](args) : VAL_VOID;
}
