#pragma once
// The limit on the heap a program may map: the option --heap-limit=SIZE or,
// without it, the environment variable VESKER_HEAP_LIMIT. SIZE is a count of
// bytes with an optional K, M or G suffix (powers of 1024).

#include <cstdint>

// Bytes of heap the program may map in all; 0 when no limit was given (the
// collector builds then allow GC_MAX_CHUNKS chunks, the lite build any number
// of regions).
extern uint64_t heap_max_bytes;

// Sets heap_max_bytes from the command line or the environment, before the
// heap is mapped. A bad SIZE ends the process with "Error: --heap-limit: ..."
// (or "Error: VESKER_HEAP_LIMIT: ...") and status 1. The option, which may
// appear anywhere among the arguments, wins over the environment; of several,
// the last counts.
void heap_limit_from_command(int argc, char** argv);

// The size SIZE denotes, or 0 with *what set to the reason it is refused.
uint64_t heap_limit_parse(const char* text, const char** what);
