// Image portals: the heap region copied byte for byte behind an 80-byte
// header, and mapped back at the address it came from.
//
// A resume changes nothing until every check has passed: the header, the
// file's size, a mapping at the saved base that replaces nothing (or the
// process's own first region when the image comes from the same place), the
// whole image read into memory that is not yet live, and a walk of everything
// the saved global environment reaches, which must lie inside the image. The
// walk also finds the image's symbols, with which the symbol table is then
// rebuilt; the special-form names are interned again on top of it.
//
// Running code stands on the heap that a resume replaces, so after a resume
// the outermost top-level evaluation in progress is abandoned
// (toplevel_abandon), and every region of the old heap but the one the image
// now fills is unmapped. Replacing the region the process runs on is
// refused when no such evaluation is in progress to abandon.
#ifndef GC_NAIVE
#include "gc/portal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/args.h"
#include "core/env.h"
#include "core/heap.h"
#include "core/symbol.h"
// Up to the evaluator: a resumed image replaces the heap under the running
// code, so the evaluator takes its special symbols anew from the image's and
// the evaluation standing on the old heap is abandoned.
#include "eval/eval.h"
#include "eval/toplevel.h"
#include "gc/snapshot.h"
#include "io/port.h"
#include "io/printer.h"
#include "io/reader.h"
#include "lib/hashtable_index.h"
#include "lib/random.h"

static constexpr char portal_magic[] = "VESKERB2";
static constexpr size_t PORTAL_MAGIC_LEN = 8;
static constexpr size_t PORTAL_HDR_SIZE = 80;
static_assert(sizeof(portal_magic) - 1 == PORTAL_MAGIC_LEN);

static constexpr uint64_t PAGE_SIZE = 4096;
static constexpr uint64_t USER_SPACE_END = uint64_t{1} << 47;  // x86-64 user addresses

// The header, every field a little-endian word after the magic.
struct PortalHeader {
  char magic[PORTAL_MAGIC_LEN];
  uint64_t length;    // heap_ptr - heap_base when saved
  uint64_t base;      // heap_base: where the image must be mapped again
  uint64_t env;       // global_env
  uint64_t cursor;    // heap_ptr
  uint64_t rng[4];    // g_rng_state
  uint64_t reserved;  // written as 0, not read
};
static_assert(sizeof(PortalHeader) == PORTAL_HDR_SIZE);

static int portal_save_fd = -1;  // the image being written, -1 when none

void portal_abandon_save() {
  if (portal_save_fd < 0) return;
  close(portal_save_fd);
  portal_save_fd = -1;
  output_fd = 1;
}

// Live objects lie in one region only while the heap has not moved on to a
// second one; an image of the first region alone would point outside itself.
Value bi_portal_save(Value args) {
  char name[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "portal-save"), name)) return VAL_FALSE;
  if (heap_region_base != heap_base) return VAL_FALSE;
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return VAL_FALSE;
  portal_save_fd = fd;
  PortalHeader h{};
  memcpy(h.magic, portal_magic, PORTAL_MAGIC_LEN);
  h.length = static_cast<uint64_t>(heap_ptr - heap_base);
  h.base = reinterpret_cast<uint64_t>(heap_base);
  h.env = reinterpret_cast<uint64_t>(global_env);
  h.cursor = reinterpret_cast<uint64_t>(heap_ptr);
  memcpy(h.rng, g_rng_state, sizeof(h.rng));
  h.reserved = 0;
  ssize_t r = write(fd, &h, sizeof(h));
  r = write(fd, heap_base, h.length);
  (void)r;
  close(fd);
  portal_save_fd = -1;
  return VAL_VOID;
}

namespace {

// The image as read into memory at `buf`, which stands for the addresses
// from `base` to `base + length`. Objects are looked at through `at`, which
// refuses any extent that does not lie inside.
class ImageCheck {
 public:
  ImageCheck(const uint8_t* buf, uint64_t base, uint64_t length)
      : buf_(buf), base_(base), length_(length) {
    seen_.reset(0, 0);
  }

  // Walks everything the environment reaches; false as soon as something
  // does not lie inside the image. The symbols met are in symbols().
  bool walk_from(uint64_t env) {
    if (env) push(env, KIND_ENVNODE);
    while (ok_ && !todo_.empty()) {
      Item item = todo_.back();
      todo_.pop_back();
      visit(item);
    }
    return ok_;
  }
  const std::vector<uint64_t>& symbols() const { return symbols_; }

 private:
  // What an object is: the tag of a value that points to it, or a binding
  // node (reached through an untagged address).
  static constexpr uint64_t KIND_ENVNODE = TAG_INT;
  struct Item {
    uint64_t address;
    uint64_t kind;
  };

  // The bytes of [address, address + size) in the buffer, or null.
  const uint8_t* at(uint64_t address, uint64_t size) {
    if (address < base_ || address - base_ > length_ || size > length_ - (address - base_)) {
      ok_ = false;
      return nullptr;
    }
    return buf_ + (address - base_);
  }
  const uint64_t* words(uint64_t address, uint64_t count) {
    return reinterpret_cast<const uint64_t*>(at(address, 8 * count));
  }

  // The same address met as two kinds of object is looked at as both.
  void push(uint64_t address, uint64_t kind) {
    if (address % 8 != 0) {
      ok_ = false;
      return;
    }
    if (seen_.insert(address | kind)) todo_.push_back({address, kind});
  }
  void push_value(Value v) {
    if (is_heap_tag(v)) push(reinterpret_cast<uint64_t>(untag(v)), tag_of(v));
  }
  void push_node(uint64_t address) {
    if (address) push(address, KIND_ENVNODE);
  }

  void visit(Item item) {
    uint64_t a = item.address;
    switch (item.kind) {
      case KIND_ENVNODE:
      case TAG_CLOSURE:
        if (const uint64_t* w = words(a, 3)) {
          push_value(w[0]);
          push_value(w[1]);
          push_node(w[2]);
        }
        return;
      case TAG_PAIR:
        if (const uint64_t* w = words(a, 2)) {
          push_value(w[0]);
          push_value(w[1]);
        }
        return;
      case TAG_STRING:
        if (const uint64_t* w = words(a, 1)) {
          if (w[0] > length_)
            ok_ = false;
          else
            at(a, 8 + w[0]);
        }
        return;
      case TAG_SYM:
        if (const uint8_t* s = at(a, 1)) {
          if (at(a, 1 + uint64_t{s[0]})) symbols_.push_back(a);
        }
        return;
      case TAG_VECTOR:
        visit_vector(a);
        return;
      default:
        ok_ = false;
        return;
    }
  }

  void visit_vector(uint64_t a) {
    const uint64_t* w = words(a, 1);
    if (!w) return;
    int64_t word0 = static_cast<int64_t>(w[0]);
    if (word0 >= 0) {
      if (static_cast<uint64_t>(word0) > length_ / 8 || !(w = words(a, 1 + w[0]))) {
        ok_ = false;
        return;
      }
      for (uint64_t i = 1; i <= w[0]; i++) push_value(w[i]);
    } else if (word0 == HT_SENTINEL || word0 == HS_SENTINEL) {
      if (!(w = words(a, HT_TOTAL_BYTES / 8)) || w[2] != HT_NBUCKETS) {
        ok_ = false;
        return;
      }
      for (uint64_t b = 0; b < HT_NBUCKETS; b++) push_value(w[HT_HEADER_BYTES / 8 + b]);
    } else {
      ok_ = false;
    }
  }

  const uint8_t* buf_;
  uint64_t base_, length_;
  bool ok_ = true;
  std::vector<Item> todo_;
  std::vector<uint64_t> symbols_;
  static inline AddressSet seen_;  // address | kind of every object queued
};

// Reads exactly `length` bytes; false when the file ends first or fails.
bool read_exactly(int fd, uint8_t* into, uint64_t length) {
  while (length) {
    ssize_t n = read(fd, into, length);
    if (n <= 0) return false;
    into += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

// The checks that need nothing but the header and the file's size.
bool header_acceptable(const PortalHeader& h, int fd) {
  int64_t length = static_cast<int64_t>(h.length);
  if (memcmp(h.magic, portal_magic, PORTAL_MAGIC_LEN) != 0 || length <= 0 || h.base == 0)
    return false;
  if (h.length > HEAP_SIZE || h.base % PAGE_SIZE != 0 || h.base > USER_SPACE_END - HEAP_SIZE ||
      h.cursor != h.base + h.length)
    return false;
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) >= PORTAL_HDR_SIZE + h.length;
}

// Memory at the saved base that replaces nothing: a new mapping there, or
// the process's own first region. Null when neither can be had.
uint8_t* place_region(uint64_t base, bool& reuse) {
  reuse = base == reinterpret_cast<uint64_t>(heap_base);
  if (reuse) return heap_base;
  void* want = reinterpret_cast<void*>(base);
  void* p = mmap(want, HEAP_SIZE, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (p != want) {  // a kernel that takes the flag for a hint
    munmap(p, HEAP_SIZE);
    return nullptr;
  }
  return static_cast<uint8_t*>(p);
}

// Everything checked: the image becomes the heap.
void install_image(const PortalHeader& h, const std::vector<uint64_t>& symbols) {
  heap_base = heap_region_base = reinterpret_cast<uint8_t*>(h.base);
  heap_ptr = heap_base + h.length;
  heap_limit = heap_base + HEAP_SIZE;
  global_env = reinterpret_cast<EnvNode*>(h.env);
  memcpy(g_rng_state, h.rng, sizeof(h.rng));
  env_cache_clear();
  ht_index_drop_all();
  // The chain nodes of the image's symbols live outside the heap, so that
  // rounds of saving and resuming do not add a node per symbol each time;
  // the previous table's nodes go once the table no longer holds them.
  static std::vector<SymChainNode> registered;
  std::vector<SymChainNode> nodes(symbols.size());
  symbol_table_clear();
  for (size_t i = 0; i < symbols.size(); i++)
    symbol_register(reinterpret_cast<uint64_t*>(symbols[i]), &nodes[i]);
  registered.swap(nodes);
  init_special_forms();
}

bool resume_image(int fd) {
  PortalHeader h;
  if (read(fd, &h, sizeof(h)) != static_cast<ssize_t>(sizeof(h)) || !header_acceptable(h, fd))
    return false;
  bool reuse;
  uint8_t* region = place_region(h.base, reuse);
  if (!region || (reuse && !toplevel_in_progress())) return false;
  // The live region is overwritten only after the whole image has passed.
  uint8_t* buf = region;
  uint64_t scratch_len = (h.length + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
  if (reuse) {
    void* p =
        mmap(nullptr, scratch_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    buf = static_cast<uint8_t*>(p);
  }
  ImageCheck check(buf, h.base, h.length);
  bool ok = read_exactly(fd, buf, h.length) && check.walk_from(h.env);
  if (ok && reuse) memcpy(region, buf, h.length);
  if (reuse)
    munmap(buf, scratch_len);
  else if (!ok)
    munmap(region, HEAP_SIZE);
  if (ok) install_image(h, check.symbols());
  return ok;
}

}  // namespace

Value bi_portal_resume(Value args) {
  char name[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "portal-resume"), name)) return VAL_FALSE;
  int fd = open(name, O_RDONLY);
  if (fd < 0) return VAL_FALSE;
  bool resumed = resume_image(fd);
  close(fd);
  if (!resumed) return VAL_FALSE;
  // Nothing will run on the regions of the old heap once the evaluation
  // standing on them is abandoned: they are given back. Without such an
  // evaluation the running code may still use them, and they stay.
  if (toplevel_in_progress()) {
    heap_replace_regions(heap_base, HEAP_SIZE);
    toplevel_abandon(VAL_TRUE);
  }
  return VAL_TRUE;
}
#endif
