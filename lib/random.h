#pragma once
// The seeded pseudo-random generator (xoshiro256** seeded by SplitMix64).

#include <cstdint>

#include "core/value.h"

extern uint64_t g_rng_state[4];  // s0 to s3
void rng_seed(uint64_t seed);    // replaces the whole state

// Builtins: each takes its evaluated arguments as one list.
Value bi_random_seed(Value args);          // random-seed!
Value bi_random_int(Value args);           // random-int
Value bi_random_state(Value args);         // random-state
Value bi_random_state_set(Value args);     // random-state!
Value bi_random_seed_from_os(Value args);  // random-seed-from-os!
