// The seeded pseudo-random generator: xoshiro256** over four words, seeded
// by SplitMix64, and the builtins that draw from, save and replace its state.
#include "lib/random.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/args.h"
#include "core/object.h"

uint64_t g_rng_state[4];

static constexpr char err_random_int[] = "Error: random-int: n must be positive\n";
static constexpr char err_random_state_set[] =
    "Error: random-state!: expected list of 8 integers\n";
static constexpr char err_random_seed_os[] =
    "Error: random-seed-from-os!: /dev/urandom unavailable\n";
static constexpr char s_urandom_path[] = "/dev/urandom";
static_assert(sizeof(err_random_int) - 1 == 38 && sizeof(err_random_state_set) - 1 == 50 &&
              sizeof(err_random_seed_os) - 1 == 54);

static constexpr int RNG_STATE_HALVES = 8;  // 32-bit halves in a state list

static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

static uint64_t rng_splitmix64_step(uint64_t& x) {
  x += 0x9e3779b97f4a7c15;
  uint64_t z = x;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

void rng_seed(uint64_t seed) {
  uint64_t x = seed;
  for (uint64_t& word : g_rng_state) word = rng_splitmix64_step(x);
}

static uint64_t rng_next() {
  uint64_t* s = g_rng_state;
  uint64_t result = rotl(s[1] * 5, 7) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

Value bi_random_seed(Value args) {
  rng_seed(static_cast<uint64_t>(arg_int(args, "random-seed!")));
  return VAL_VOID;
}

// The plain remainder, with no rejection step.
Value bi_random_int(Value args) {
  int64_t n = arg_int(args, "random-int");
  if (n <= 0) die_text(err_random_int);
  return make_int(static_cast<int64_t>(rng_next() % static_cast<uint64_t>(n)));
}

// Eight fixnums, the low then the high half of s0 to s3. Built from the last
// half backwards: exactly eight pairs, and the state is left as it was.
Value bi_random_state(Value) {
  Value list = VAL_NIL;
  for (int i = RNG_STATE_HALVES - 1; i >= 0; i--) {
    uint64_t word = g_rng_state[i / 2];
    uint64_t half = i % 2 ? word >> 32 : word & 0xffffffff;
    list = make_pair(make_int(static_cast<int64_t>(half)), list);
  }
  return list;
}

// Each element gives its low 32 bits. The whole list is read before the
// state changes, so a bad list leaves no half-replaced state behind.
Value bi_random_state_set(Value args) {
  Value list = arg_pop(args, "random-state!");
  uint64_t words[4] = {0, 0, 0, 0};
  for (int i = 0; i < RNG_STATE_HALVES; i++) {
    if (!is_pair(list)) die_text(err_random_state_set);
    Value x = car(list);
    if (!is_int(x)) die_error_value("random-state!", "not an integer", x);
    uint64_t half = static_cast<uint64_t>(int_of(x)) & 0xffffffff;
    words[i / 2] |= i % 2 ? half << 32 : half;
    list = cdr(list);
  }
  for (int w = 0; w < 4; w++) g_rng_state[w] = words[w];
  return VAL_VOID;
}

Value bi_random_seed_from_os(Value) {
  int fd = open(s_urandom_path, O_RDONLY, 0);
  if (fd < 0) die_text(err_random_seed_os);
  uint8_t bytes[8];
  ssize_t got = read(fd, bytes, sizeof(bytes));
  close(fd);
  if (got != static_cast<ssize_t>(sizeof(bytes))) die_text(err_random_seed_os);
  uint64_t seed = 0;
  for (int i = 7; i >= 0; i--) seed = seed << 8 | bytes[i];
  rng_seed(seed);
  return VAL_VOID;
}
