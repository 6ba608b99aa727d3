// String ports: a table of slots outside the heap, each holding the bytes of
// one open port. A closed slot is reused, under a new generation.
#include "io/string_port.h"

#include <cstdlib>
#include <cstring>

#include "build/config.h"
#include "core/fatal.h"
#include "core/heap.h"
#include "core/heap_limit.h"

// The payload past STRING_PORT_SPECIAL_BASE: the generation above the slot.
static constexpr uint64_t SLOT_BITS = 24;
static constexpr uint64_t SLOT_MAX = uint64_t{1} << SLOT_BITS;  // open string ports at most
static constexpr uint64_t GENERATION_MASK = 0xffffffff;

static StringPort* slots;  // the table, `slot_count` used of `slot_room`
static uint64_t slot_count, slot_room;
static uint64_t* free_slots;  // closed slots, reused last closed first
static uint64_t free_count, free_room;
static uint64_t bytes_held;  // by all open string ports

static Value port_value(uint64_t slot) {
  uint64_t payload =
      STRING_PORT_SPECIAL_BASE + (uint64_t{slots[slot].generation} << SLOT_BITS) + slot;
  return (payload << 3) | TAG_SPECIAL;
}

static void* grow(void* block, uint64_t& room, uint64_t need, uint64_t item, uint64_t first) {
  uint64_t r = room ? room : first;
  while (r < need) r *= 2;
  void* grown = realloc(block, r * item);
  if (!grown) die_oom();
  room = r;
  return grown;
}

// String ports count against the heap's limit, when one is given: their
// bytes end up as strings on the heap anyway, so a port that outgrows the
// heap could never be read. (Without a limit, a string of any size takes one
// chunk of the collecting heap, and the machine is the limit.)
static void reserve(uint64_t bytes) {
  uint64_t limit = heap_max_bytes ? heap_max_bytes : UINT64_MAX;
  if (bytes > limit || bytes_held > limit - bytes) die_oom_limit();
  bytes_held += bytes;
}

static Value open_slot(uint8_t state, uint64_t room) {
  uint64_t slot;
  if (free_count) {
    slot = free_slots[--free_count];
  } else {
    if (slot_count == SLOT_MAX) die_oom();
    if (slot_count == slot_room)
      slots =
          static_cast<StringPort*>(grow(slots, slot_room, slot_count + 1, sizeof(StringPort), 16));
    slot = slot_count++;
    slots[slot].generation = 0;
  }
  reserve(room);
  StringPort& p = slots[slot];
  p.bytes = static_cast<char*>(malloc(room ? room : 1));
  if (!p.bytes) die_oom();
  p.length = p.pos = 0;
  p.room = room;
  p.state = state;
  return port_value(slot);
}

Value string_port_open_input(const char* bytes, uint64_t len) {
  Value v = open_slot(STRING_PORT_INPUT, len);
  StringPort* p = string_port_of(v);
  if (len) memcpy(p->bytes, bytes, len);
  p->length = len;
  return v;
}

Value string_port_open_output() { return open_slot(STRING_PORT_OUTPUT, 64); }

static uint64_t slot_of(Value v) {
  return (special_payload(v) - STRING_PORT_SPECIAL_BASE) & (SLOT_MAX - 1);
}

StringPort* string_port_of(Value v) {
  if (!is_string_port(v)) return nullptr;
  uint64_t rest = special_payload(v) - STRING_PORT_SPECIAL_BASE;
  uint64_t slot = rest & (SLOT_MAX - 1);
  if (slot >= slot_count) return nullptr;
  StringPort* p = &slots[slot];
  if (p->state == STRING_PORT_FREE || p->generation != (rest >> SLOT_BITS)) return nullptr;
  return p;
}

void string_port_close(Value v) {
  StringPort* p = string_port_of(v);
  if (!p) return;
  free(p->bytes);
  bytes_held -= p->room;
  p->bytes = nullptr;
  p->state = STRING_PORT_FREE;
  p->generation = static_cast<uint32_t>((p->generation + 1) & GENERATION_MASK);
  if (free_count == free_room)
    free_slots = static_cast<uint64_t*>(grow(free_slots, free_room, free_count + 1, 8, 16));
  free_slots[free_count++] = slot_of(v);
}

// -2 - slot: below -1, which no descriptor is and which a failed open gives.
int string_port_fd(Value v) { return -2 - static_cast<int>(slot_of(v)); }

void string_port_write(int fd, const char* bytes, uint64_t len) {
  uint64_t slot = static_cast<uint64_t>(-2 - static_cast<int64_t>(fd));
  if (slot >= slot_count || slots[slot].state != STRING_PORT_OUTPUT) return;
  StringPort& p = slots[slot];
  if (len > p.room - p.length) {
    uint64_t room = p.room;
    while (room - p.length < len) room = room > UINT64_MAX / 2 ? UINT64_MAX : room * 2;
    reserve(room - p.room);
    char* grown = static_cast<char*>(realloc(p.bytes, room));
    if (!grown) die_oom();
    p.bytes = grown;
    p.room = room;
  }
  memcpy(p.bytes + p.length, bytes, len);
  p.length += len;
}

static StringPort* string_port_arg(Value v, const char* who, uint8_t state, const char* wrong) {
  StringPort* p = string_port_of(v);
  if (!p) die_error_value(who, "port is closed", v);
  if (p->state != state) die_error_value(who, wrong, v);
  return p;
}

StringPort* string_port_input(Value v, const char* who) {
  return string_port_arg(v, who, STRING_PORT_INPUT, "not an input port");
}

StringPort* string_port_output(Value v, const char* who) {
  return string_port_arg(v, who, STRING_PORT_OUTPUT, "not an output port");
}
