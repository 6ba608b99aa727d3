// The forget list: a fixed array, filled at start-up.
#include "gc/forget_list.h"

#include <cstdlib>

static constexpr int FORGET_LIST_CAP = 8;

// Constant-initialised, so that it is empty before any file's initialisers run.
static ForgetEntry forget_entries[FORGET_LIST_CAP];
static int forget_count;

bool forget_list_add(ForgetEntry e) {
  if (forget_count == FORGET_LIST_CAP) abort();  // a table added without room for it
  forget_entries[forget_count++] = e;
  return true;
}

void forget_unmarked() {
  for (int i = 0; i < forget_count; i++)
    if (forget_entries[i].unmarked) forget_entries[i].unmarked();
}

void forget_range(const void* lo, const void* hi) {
  for (int i = 0; i < forget_count; i++)
    if (forget_entries[i].range) forget_entries[i].range(lo, hi);
}
