#pragma once
// Taking builtin arguments from the front of the argument list, with the
// cheap tag tests that end the process on a missing or wrong-type argument
// ("Error: car: not a pair: ()").

#include "core/fatal.h"
#include "core/value.h"

// The next argument; a missing one ends the process.
inline Value arg_pop(Value& args, const char* who) {
  if (!is_pair(args)) die_error(who, "missing argument");
  Value v = car(args);
  args = cdr(args);
  return v;
}

inline int64_t arg_int(Value& args, const char* who) {
  Value v = arg_pop(args, who);
  if (!is_int(v)) die_error_value(who, "not an integer", v);
  return int_of(v);
}

inline Value arg_pair(Value& args, const char* who) {
  Value v = arg_pop(args, who);
  if (!is_pair(v)) die_error_value(who, "not a pair", v);
  return v;
}

inline Value arg_string(Value& args, const char* who) {
  Value v = arg_pop(args, who);
  if (!is_string(v)) die_error_value(who, "not a string", v);
  return v;
}

inline Value arg_symbol(Value& args, const char* who) {
  Value v = arg_pop(args, who);
  if (!is_sym(v)) die_error_value(who, "not a symbol", v);
  return v;
}

inline Value arg_vector(Value& args, const char* who) {
  Value v = arg_pop(args, who);
  if (!is_vector(v)) die_error_value(who, "not a vector", v);
  return v;
}

inline Value arg_procedure(Value& args, const char* who) {
  Value v = arg_pop(args, who);
  if (!is_procedure(v)) die_error_value(who, "not a procedure", v);
  return v;
}

// A list argument: the empty list or a pair (the rest is checked while walking).
inline Value arg_list(Value& args, const char* who) {
  Value v = arg_pop(args, who);
  if (v != VAL_NIL && !is_pair(v)) die_error_value(who, "not a list", v);
  return v;
}

// Steps along a list that must be proper: true with the next element, false
// at the end; an improper tail ends the process, showing the whole list.
inline bool list_step(Value& list, Value& elem, const char* who, Value whole) {
  if (is_pair(list)) {
    elem = car(list);
    list = cdr(list);
    return true;
  }
  if (list != VAL_NIL) die_error_value(who, "not a proper list", whole);
  return false;
}
