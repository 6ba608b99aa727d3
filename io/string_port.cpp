// String ports: an input port reads its string in place; an output port
// gathers its bytes in a string of its own with room to spare.
#include "io/string_port.h"

#include <cstring>

#include "core/args.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/object.h"

static constexpr uint64_t OUTPUT_FIRST_ROOM = 64;  // bytes an output port starts with

// A new input port on the string `s` (read in place: strings never change).
static Value string_port_open_input(Value s) { return make_string_port(SP_INPUT, s, str_len(s)); }

Value string_port_open_output() {
  Value text = make_string_uninit(OUTPUT_FIRST_ROOM);
  return make_string_port(SP_OUTPUT, text, 0);
}

void string_port_close(Value port) {
  string_port_word(port, SP_WORD_STATE) = SP_CLOSED;
  string_port_word(port, SP_WORD_TEXT) = VAL_NIL;
  string_port_word(port, SP_WORD_LENGTH) = string_port_word(port, SP_WORD_POS) = 0;
}

// The old text stays in the port until the new one is filled, and the port
// stays in this frame (volatile), so both survive the allocation.
void string_port_write(Value port, const char* bytes, uint64_t len) {
  volatile Value keep = port;
  uint64_t used = string_port_word(port, SP_WORD_LENGTH);
  uint64_t room = str_len(string_port_word(port, SP_WORD_TEXT));
  if (len > room - used) {
    uint64_t grown = room;
    while (grown - used < len) {
      if (grown > (UINT64_MAX >> 2)) die_oom();
      grown *= 2;
    }
    Value text = make_string_uninit(grown);
    memcpy(str_bytes(text), str_bytes(string_port_word(keep, SP_WORD_TEXT)), used);
    string_port_word(keep, SP_WORD_TEXT) = text;
  }
  memcpy(str_bytes(string_port_word(keep, SP_WORD_TEXT)) + used, bytes, len);
  string_port_word(keep, SP_WORD_LENGTH) = used + len;
}

void string_port_check(Value v, uint64_t state, const char* who) {
  uint64_t now = string_port_word(v, SP_WORD_STATE);
  if (now == state) return;
  if (now == SP_CLOSED) die_error_value(who, "port is closed", v);
  die_error_value(who, state == SP_INPUT ? "not an input port" : "not an output port", v);
}

Value bi_open_input_string(Value args) {
  return string_port_open_input(arg_string(args, "open-input-string"));
}

Value bi_open_output_string(Value) { return string_port_open_output(); }

Value bi_get_output_string(Value args) {
  Value port = arg_pop(args, "get-output-string");
  if (!is_string_port(port)) die_error_value("get-output-string", "not a string port", port);
  string_port_check(port, SP_OUTPUT, "get-output-string");
  uint64_t len = string_port_gathered_count(port);
  Value s = make_string_uninit(len);
  if (len) memcpy(str_bytes(s), string_port_gathered(port), len);
  return s;
}
