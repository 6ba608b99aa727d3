#pragma once
// Portals: the global environment carried to a file and back. Collector
// builds write text portals (portal_text.h), the lite build heap images
// (portal_image.cpp).

#include <cstring>

#include "core/value.h"

// The 64-bit checksum that portal files carry, fed in pieces of any size:
// the bytes are taken as little-endian words, each mixed into the state by
// steps that cannot cancel a change to one word.
class PortalChecksum {
 public:
  void add(const void* data, uint64_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    length_ += n;
    for (; n && fill_; n--) push_byte(*p++);
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t w;
      memcpy(&w, p, 8);
      mix(w);
    }
    for (; n; n--) push_byte(*p++);
  }
  uint64_t digest() const {
    PortalChecksum c = *this;
    c.mix(c.pending_ ^ uint64_t{c.fill_} << 59);
    c.mix(c.length_);
    return c.h_;
  }

 private:
  void push_byte(uint8_t b) {
    pending_ |= uint64_t{b} << (8 * fill_);
    if (++fill_ == 8) {
      mix(pending_);
      pending_ = 0;
      fill_ = 0;
    }
  }
  void mix(uint64_t w) {
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 32;
  }
  uint64_t h_ = 0x243F6A8885A308D3ull;
  uint64_t pending_ = 0;
  uint64_t length_ = 0;
  unsigned fill_ = 0;
};

// Closes and removes a portal file being written (the old file stays), and
// lets go of the objects a text portal's resume was building; nothing when
// no save or resume is in progress. For code that gives up an evaluation in
// the middle of one.
void portal_abandon_save();

// Builtins: each takes its evaluated arguments as one list.
Value bi_portal_save(Value args);    // portal-save
Value bi_portal_resume(Value args);  // portal-resume
