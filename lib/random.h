#pragma once
// The seeded pseudo-random generator (xoshiro256** seeded by SplitMix64).

#include <cstdint>

#include "core/value.h"

extern uint64_t g_rng_state[4];  // s0 to s3
void rng_seed(uint64_t seed);  // replaces the whole state

Value bi_random_seed(Value args);
Value bi_random_int(Value args);
Value bi_random_state(Value args);
Value bi_random_state_set(Value args);
Value bi_random_seed_from_os(Value args);
