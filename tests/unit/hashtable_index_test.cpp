// Unit test of the hash-table lookup index on its own: the slots of one index
// under adds and removals with colliding hashes, the bucket links of one
// index under sets, changes and erasures, and the registry of indices
// under drops one by one, by address range and by mark bit, each checked
// against a plain model after every step. Tables are fake payloads with a
// header word below them; keys are fixnums, cells made-up addresses.
#include "lib/hashtable_index.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "core/heap.h"
#include "tests/unit/check.h"

// A small pseudo-random sequence, the same on every run.
static uint64_t rng_state = 88172645463325252u;
static uint64_t next_random(uint64_t n) {
  rng_state ^= rng_state << 13;
  rng_state ^= rng_state >> 7;
  rng_state ^= rng_state << 17;
  return rng_state % n;
}

// Fake table payloads, each with a header word below it, at scattered
// addresses (evenly spaced ones would hardly ever share a registry slot),
// in increasing order.
static constexpr int TABLES = 300;
static constexpr uint64_t TABLE_AREA_WORDS = 1 << 16;
alignas(8) static uint64_t table_area[TABLE_AREA_WORDS];
static uint64_t table_offset[TABLES];
static void place_tables() {
  uint64_t at = 1;
  for (int i = 0; i < TABLES; i++) {
    at += 2 + next_random(TABLE_AREA_WORDS / TABLES - 2);
    table_offset[i] = at;
  }
}
static Value table_at(int i) { return tag_ptr(&table_area[table_offset[i]], TAG_VECTOR); }
static uint64_t& header_at(int i) { return table_area[table_offset[i] - 1]; }
static void set_mark(int i, bool marked) { header_at(i) = marked ? 1 : 0; }

// True when the index holds `item` under `hash`.
static bool holds(const HtIndex* ix, uint64_t hash, Value item) {
  bool found = false;
  ht_index_each(ix, hash, [&](const IndexSlot& s) { found = found || s.item == item; });
  return found;
}

// A set index of fixnums whose hashes collide in runs of seven, so that
// removals move items back along long probe runs.
static void test_slots() {
  HtIndex* ix = ht_index_create(table_at(0), true);
  CHECK(ix != nullptr);
  CHECK(ht_index_get(table_at(0)) == ix);
  std::set<int64_t> model;
  auto hash_of = [](int64_t n) { return static_cast<uint64_t>(n / 7); };
  for (int step = 0; step < 20000; step++) {
    int64_t n = static_cast<int64_t>(next_random(600));
    Value key = make_int(n);
    bool present = holds(ix, hash_of(n), key);
    CHECK(present == (model.count(n) == 1));
    if (step % 3 == 2 || (present && step % 2)) {
      ht_index_remove(ix, hash_of(n), key, false);
      model.erase(n);
    } else if (!present) {
      ht_index_add(ix, hash_of(n), static_cast<uint64_t>(n) & 63, key, 0, false);
      model.insert(n);
    }
  }
  CHECK(!ix->broken && ix->used == model.size());
  for (int64_t n = 0; n < 600; n++) CHECK(holds(ix, hash_of(n), make_int(n)) == (model.count(n) == 1));
  ht_index_drop(table_at(0));
  CHECK(ht_index_get(table_at(0)) == nullptr);
}

// The links of a table index: cell -> the cell before it, for cells at
// scattered addresses, through sets, changes and erasures.
static void test_links() {
  HtIndex* ix = ht_index_create(table_at(1), false);
  CHECK(ix != nullptr);
  std::map<Value, Value> model;
  auto cell = [](uint64_t n) { return tag_ptr(reinterpret_cast<uint64_t*>((n * 977 + 1) * 16), TAG_PAIR); };
  for (int step = 0; step < 30000; step++) {
    Value c = cell(next_random(2000));
    auto it = model.find(c);
    CHECK(ht_link_prev(ix, c) == (it == model.end() ? 0 : it->second));
    if (it != model.end() && next_random(3) == 0) {
      ht_link_erase(ix, c);
      model.erase(c);
    } else {
      Value prev = next_random(4) ? cell(next_random(2000)) : 0;
      ht_link_set(ix, c, prev);
      model[c] = prev;
    }
  }
  CHECK(!ix->broken && ix->links_used == model.size());
  for (const auto& [c, prev] : model) CHECK(ht_link_prev(ix, c) == prev);
  ht_index_drop_all();
  CHECK(ht_index_get(table_at(1)) == nullptr);
}

// The registry: each table's own index, through drops of every kind.
static void test_registry() {
  std::map<int, HtIndex*> model;
  auto check_all = [&] {
    for (int i = 0; i < TABLES; i++) {
      auto it = model.find(i);
      CHECK(ht_index_get(table_at(i)) == (it == model.end() ? nullptr : it->second));
    }
  };
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < TABLES; i++) {
      if (model.count(i) || next_random(4) == 0) continue;
      HtIndex* ix = ht_index_create(table_at(i), false);
      CHECK(ix != nullptr);
      model[i] = ix;
    }
    check_all();
    for (int k = 0; k < 60; k++) {
      int i = static_cast<int>(next_random(TABLES));
      ht_index_drop(table_at(i));
      model.erase(i);
      check_all();
    }
    int lo = static_cast<int>(next_random(TABLES / 2));
    ht_index_drop_range(untag(table_at(lo)), untag(table_at(lo + 40)));
    for (int i = lo; i < lo + 40; i++) model.erase(i);
    check_all();
    for (int i = 0; i < TABLES; i++) set_mark(i, next_random(3) != 0);
    ht_index_drop_unmarked();
    for (int i = 0; i < TABLES; i++)
      if (!(header_at(i) & 1)) model.erase(i);
    check_all();
  }
  for (int i = 0; i < TABLES; i++) set_mark(i, true);
  ht_index_drop_unmarked();
  check_all();
  ht_index_drop_all();
  model.clear();
  check_all();
}

int main() {
  place_tables();
  test_slots();
  test_links();
  test_registry();
  return check_report("hashtable-index");
}
