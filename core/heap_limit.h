#pragma once
// The limit on the heap a program may map: the option --heap-limit=SIZE or,
// without it, the environment variable VESKER_HEAP_LIMIT. SIZE is a count of
// bytes with an optional K, M or G suffix (powers of 1024).

#include <cstdint>

// Bytes of heap the program may map in all; 0 when no limit was given (the
// collector builds then map at most GC_MAX_CHUNKS chunks, each of HEAP_SIZE
// bytes or, for an object too large for one, a chunk of the object's own that
// counts as one chunk and is unmapped when the object is freed; the lite
// build takes heap_default_limit_lite() as its limit when it maps its first
// region).
extern uint64_t heap_max_bytes;

// The limit the option or the variable gave, 0 when neither did.
uint64_t heap_limit_given();

// Null, or the line that follows "Error: out of memory" when the lines that
// say where an error happened are written: the limit that refused the
// memory, and how to raise it. Set by die_oom_limit; the writer clears it.
extern const char* heap_oom_hint;
// Ends the process as die_oom does, for memory that the heap limit (given,
// or the default) refused rather than the machine.
[[noreturn]] void die_oom_limit();

// Mappings larger than this are first checked against what the machine can
// give (heap_machine_can_give); smaller ones are left to mmap.
inline constexpr uint64_t HEAP_CHECKED_MAPPING = uint64_t{64} << 20;

// The lite build's limit when none is given: the larger of
// HEAP_LITE_DEFAULT_MIN and half the machine's memory (MemTotal in
// /proc/meminfo; HEAP_LITE_DEFAULT_MIN alone when that cannot be read).
inline constexpr uint64_t HEAP_LITE_DEFAULT_MIN = uint64_t{1} << 30;
uint64_t heap_default_limit_lite();

// Sets heap_max_bytes, before the heap is mapped, from the SIZE of the
// option --heap-limit=SIZE that the command line gave last (`option_size`,
// null when it gave none) or, without one, from the environment. A bad SIZE
// ends the process with "Error: --heap-limit: ..." (or "Error:
// VESKER_HEAP_LIMIT: ...") and status 1, and so does the option given
// without its SIZE anywhere among the options (`option_bare`).
void heap_limit_choose(const char* option_size, bool option_bare);

// The size SIZE denotes, or 0 with *what set to the reason it is refused.
uint64_t heap_limit_parse(const char* text, const char** what);

// False when `bytes` bytes more than the process has are more than the
// machine can give it now: the memory the kernel counts as available plus
// free swap. The kernel would
// grant such a mapping and then kill the process as it fills it, so a heap
// refuses it with "Error: out of memory" instead. True when that cannot be
// known (no /proc).
bool heap_machine_can_give(uint64_t bytes);
