#pragma once
// Constructors of heap objects. Each allocates once, stores the kind, fills
// every payload word and returns the tagged value.

#include <cstddef>

#include "core/env.h"
#include "core/heap.h"
#include "core/value.h"

inline Value make_pair(Value a, Value d) {
  uint64_t* p = alloc_object(16, HT_PAIR);
  p[0] = a;
  p[1] = d;
  return tag_ptr(p, TAG_PAIR);
}

// make_closure for a parameter list env_note_params has already noted (a
// symbol once noted stays noted).
inline Value make_closure_noted(Value params, Value body, EnvNode* env) {
  uint64_t* p = alloc_object(24, HT_CLOSURE);
  p[0] = params;
  p[1] = body;
  p[2] = reinterpret_cast<uint64_t>(env);
  return tag_ptr(p, TAG_CLOSURE);
}

inline Value make_closure(Value params, Value body, EnvNode* env) {
  env_note_params(params);
  return make_closure_noted(params, body, env);
}

// A string of `len` bytes whose contents the caller fills in.
inline Value make_string_uninit(uint64_t len) {
  uint64_t* p = alloc_object(len + 8, HT_STRING);
  p[0] = len;
  return tag_ptr(p, TAG_STRING);
}

inline Value make_string(const char* bytes, uint64_t len) {
  Value s = make_string_uninit(len);
  if (len) memcpy(str_bytes(s), bytes, len);
  return s;
}

// A vector of `n` elements, each set to `fill`.
inline Value make_vector(uint64_t n, Value fill) {
  uint64_t* p = alloc_object(8 + 8 * n, HT_VECTOR);
  p[0] = n;
  for (uint64_t i = 0; i < n; i++) p[1 + i] = fill;
  return tag_ptr(p, TAG_VECTOR);
}

// An error object: its message (a string) and its irritants (a list).
inline Value make_error_object(Value message, Value irritants) {
  uint64_t* p = alloc_object(ERR_TOTAL_BYTES, HT_ERROR);
  p[0] = static_cast<uint64_t>(ERR_SENTINEL);
  p[ERR_WORD_MESSAGE] = message;
  p[ERR_WORD_IRRITANTS] = irritants;
  return tag_ptr(p, TAG_VECTOR);
}

// A string port in `state` on the string `text`, of which `length` bytes are
// in use.
inline Value make_string_port(uint64_t state, Value text, uint64_t length) {
  uint64_t* p = alloc_object(SP_TOTAL_BYTES, HT_STRPORT);
  p[0] = static_cast<uint64_t>(SP_SENTINEL);
  p[SP_WORD_STATE] = state;
  p[SP_WORD_TEXT] = text;
  p[SP_WORD_LENGTH] = length;
  p[SP_WORD_POS] = 0;
  return tag_ptr(p, TAG_VECTOR);
}

// A list built front to back through a tail pointer: head is the first pair,
// tail the last. Only the builder's owner sees the pairs before it is done,
// and keeping the builder in a local variable keeps them visible to the
// collector across each allocation.
struct ListBuilder {
  Value head = VAL_NIL;
  Value tail = VAL_NIL;

  void push(Value x) {
    Value p = make_pair(x, VAL_NIL);
    if (tail == VAL_NIL)
      head = p;
    else
      set_cdr(tail, p);
    tail = p;
  }

  // The list, ending in `rest` instead of the empty list.
  Value finish(Value rest) {
    if (tail == VAL_NIL) return rest;
    set_cdr(tail, rest);
    return head;
  }
};
