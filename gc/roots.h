#pragma once
// The roots of the object graph: what the interpreter keeps, apart from what
// running code holds on the native stack. The one list, walked by the
// collector's marking and by a snapshot's check of what a restore would give
// up; a new root is one line here.

#include <cstdint>

#include "build/config.h"
#include "core/env.h"
#include "core/symbol.h"
#include "io/printer.h"
#include "io/reader.h"

// Hands each root to `r`, whose members say what it is:
//   r.chain(EnvNode*)            a chain of binding nodes
//   r.value(Value)               a tagged value
//   r.object(const void*)        the payload address of an object
//   r.chain_node(SymChainNode*)  a chain node of the symbol table, whose
//                                symbol is listed on its own; false ends its
//                                bucket's walk
//   r.text(const void*)          an address that may lie anywhere inside an
//                                object
//   r.frames(const Value*, const Value*)  the words of the frame stack in use,
//                                which belong to running code: any of them
//                                may refer to an object, as on the native
//                                stack, and the visitor takes them with it
// Values that code building data holds outside the heap and the stack (the
// objects of a portal being resumed): `gc_held_count` of them at
// `gc_held_values`, none when null.
inline Value* gc_held_values = nullptr;
inline uint64_t gc_held_count = 0;

template <class Roots>
void gc_visit_roots(Roots& r) {
  // The global environment.
  r.chain(global_env);
  // The macro list.
  if constexpr (BUILD_FULL) r.chain(macro_env_head);
  // The else symbol.
  r.value(sym_else_val);
  // Every interned symbol.
  for (uint64_t i = 0; i < sym_count; i++)
    if (sym_table[i]) r.object(sym_table[i]);
  // The symbol chains.
  for (SymChainNode* bucket : sym_hash_buckets)
    for (SymChainNode* n = bucket; n && r.chain_node(n); n = n->next) {
    }
  // The text the reader is reading, which may lie inside a heap string.
  r.text(input_buf_ptr);
  // The string port the printer writes to.
  r.value(output_string_port);
  // Values held by code that builds data.
  for (uint64_t i = 0; i < gc_held_count; i++) r.value(gc_held_values[i]);
  // The frame stack, from its base up to the first free word.
  r.frames(frame_base, frame_sp);
}
