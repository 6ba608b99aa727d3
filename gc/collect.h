#pragma once
// The mark-and-sweep collector of the collector builds: precise inside the
// heap, conservative on the evaluator's native stack, never moving objects.

#include <cstdint>

#include "core/chunks.h"
#include "core/heap.h"
#include "core/value.h"

// Entries of the fixed mark stack; a deeper mark continues in an overflow
// area mapped for the one collection that needs it.
inline constexpr uint64_t GC_MARK_STACK_CAP = 16384;

// The counts the collector keeps (gc_collections, gc_live_bytes,
// gc_reclaimed_bytes) are declared with the chunk table (core/chunks.h),
// since the allocator reads them.

// One full collection; heap_alloc runs it before the heap grows, through
// heap_collect_hook.
void gc_collect();

// Takes the map of block starts that the heap keeps for every chunk (each
// up to its used end), empties the mark stack and marks from every root:
// the global chain, the macro list, the else symbol, the symbol table and
// its chains, the native stack (callee-saved registers spilled first) and
// the reader's current text. Nothing is traced yet.
void gc_mark_roots();
// Marks the object of a heap value and queues it for tracing; anything that
// is not the payload of a block of the heap is ignored.
void gc_push_if_heap(Value v);
// Traces queued objects until the mark stack is empty.
void gc_mark_drain();
// True when a block header lies at `header`, in the map of the current
// marking (the current chunk mapped up to heap_ptr).
bool gc_block_starts_at(const void* header);
// Frees every unmarked block onto a rebuilt free list and clears the marks.
void gc_sweep();

// Builtins: each takes its evaluated arguments as one list.
Value bi_gc_collect(Value args);  // gc-collect
Value bi_gc_stats(Value args);    // gc-stats
