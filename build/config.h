#pragma once
// The build configuration: which of the three programs this compilation is.
// CL_FULL and GC_NAIVE arrive from the build definitions (build/programs.cmake),
// each defined as 1 or absent; FUZZ_SANDBOX, likewise, only from the fuzzing
// build's definitions (build/fuzz.cmake). Ordinary code reads BUILD_FULL and BUILD_GC with
// `if constexpr`; the raw switches are consulted only here and at these places:
//   core/heap_chunks.cpp, core/heap_region.cpp   the two heap designs (whole units)
//   gc/collect.cpp, gc/arena.cpp, top/portal_text_*.cpp (whole units, GC_NAIVE)
//   top/portal_image.cpp                        (whole unit, no GC_NAIVE)
//   eval/macro.cpp                              (whole unit, CL_FULL)
//   eval/builtins.def                           the collector builtins block
// FUZZ_SANDBOX is read only here; code reads BUILD_SANDBOX (top/builtin_handlers.cpp
// swaps the builtins that reach outside the process for a refusal).
// GC_STRESS=N, set only by test builds (VESKER_EXTRA_DEFINES), is read only in
// core/heap.h, which turns it into GC_STRESS_EVERY (0 in the delivered programs).

#include <cstddef>
#include <cstdint>

// The units compiled once for all three programs (VESKER_SHARED_UNITS in
// build/programs.cmake) are built with VESKER_SHARED_UNIT: none of them may
// see the switches, directly or through a header.
#ifdef VESKER_SHARED_UNIT
#error "a unit shared by the three programs includes build/config.h: move it to VESKER_SOURCES"
#endif

#if defined(CL_FULL) && !defined(GC_NAIVE)
#error "CL_FULL needs GC_NAIVE: only vesker-full, vesker-gc and vesker-lite are built"
#endif

#ifdef CL_FULL
inline constexpr bool BUILD_FULL = true;
#else
inline constexpr bool BUILD_FULL = false;
#endif

#ifdef FUZZ_SANDBOX
inline constexpr bool BUILD_SANDBOX = true;
#else
inline constexpr bool BUILD_SANDBOX = false;
#endif

#ifdef GC_NAIVE
inline constexpr bool BUILD_GC = true;
inline constexpr uint64_t HEAP_SIZE = 0x100000;  // one heap chunk: 1 MiB
#else
inline constexpr bool BUILD_GC = false;
inline constexpr uint64_t HEAP_SIZE = 0x4000000;  // one bump region: 64 MiB
#endif

// The program's name and version, as --version prints them.
inline constexpr const char* VESKER_PROGRAM_NAME =
    BUILD_FULL ? "vesker-full" : BUILD_GC ? "vesker-gc" : "vesker-lite";
inline constexpr char VESKER_VERSION[] = "0.1.0";
