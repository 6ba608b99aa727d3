// The seeded pseudo-random generator (xoshiro256** seeded by SplitMix64). (not yet written: every handler gives void)
#include "lib/random.h"

uint64_t g_rng_state[4];
void rng_seed(uint64_t) {}

Value bi_random_seed(Value) { return VAL_VOID; }
Value bi_random_int(Value) { return VAL_VOID; }
Value bi_random_state(Value) { return VAL_VOID; }
Value bi_random_state_set(Value) { return VAL_VOID; }
Value bi_random_seed_from_os(Value) { return VAL_VOID; }
