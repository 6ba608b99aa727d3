#pragma once
// Vectors that are hash keys. The lookup index of hash tables
// (lib/hashtable_index.h) hashes a vector key by its elements, so every
// vector that is a key in some index is noted in a set (which may hold
// more: addresses it no longer needs); a write into a vector of that set
// advances ht_vector_epoch, and an index whose vector keys were hashed at an
// older epoch is built again before it is used. The mark lives here, below
// every code that writes vector elements (the vector builtins and the
// evaluator's in-place vector-set!); the index fills the set and installs
// its test.

#include <cstdint>

#include "core/value.h"

inline uint64_t ht_vector_epoch;
inline uint64_t ht_keyed_vectors_used;  // addresses in the set
// True when v is in the set; called only while the set holds an address.
inline bool (*ht_keyed_vector)(Value v);
// Called before every write into an element of vector v.
inline void ht_vector_written(Value v) {
  if (ht_keyed_vectors_used && ht_keyed_vector(v)) ht_vector_epoch++;
}
