#pragma once
// The preludes evaluated at start-up: the default one in every build and,
// in the full build, the library of list helpers and the case macro.

#include <cstddef>

extern const char default_prelude[];
extern const size_t default_prelude_len;
extern const char cl_full_prelude[];
extern const size_t cl_full_prelude_len;
