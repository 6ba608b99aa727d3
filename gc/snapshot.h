#pragma once
// Heap snapshots: the allocation cursor handed out as a token, and moved back
// to it when nothing that the interpreter keeps lies above it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/value.h"

// A set of object addresses kept outside the heap, for walks of the object
// graph that must not allocate heap objects. Keys are nonzero; those inside
// one dense range (the heap, as a rule), which must be multiples of 8, take
// one bit each, the others go to a hash table.
class AddressSet {
 public:
  // Empties the set and makes [lo, hi) its dense range; the cost is that of
  // what the previous walk added.
  void reset(uintptr_t lo, uintptr_t hi);
  // Adds `address`; false when it was there already.
  bool insert(uint64_t address);

 private:
  bool insert_hashed(uint64_t address);
  void grow();
  uintptr_t lo_ = 0, hi_ = 0;
  std::vector<uint64_t> bits_;   // one bit per word of [lo_, hi_); zero outside a walk
  std::vector<size_t> touched_;  // the words of bits_ that this walk made nonzero
  std::vector<uint64_t> slots_;  // open addressing, 0 marks a free slot
  size_t count_ = 0;             // addresses in slots_
};

// heap-restore made as a whole top-level form, with its evaluated
// arguments: nothing of the running code is looked for, since nothing of the
// form runs after it (top/toplevel.cpp).
Value heap_restore_toplevel(Value args);

// Lite build: gives back the regions a resumed image left behind when
// nothing the interpreter keeps reaches them any more, and keeps them for
// good otherwise; for the top level, between forms, where no running code
// holds anything. Does nothing when no resume left regions behind.
void heap_give_back_unreached();

// Builtins: each takes its evaluated arguments as one list.
Value bi_heap_snapshot(Value args);  // heap-snapshot
Value bi_heap_restore(Value args);   // heap-restore
