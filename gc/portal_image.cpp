// Image portals: the heap's regions copied byte for byte behind a header,
// and mapped back at the addresses they came from.
//
// The file (version 3), every field a little-endian word:
//
//   0    "VESKERB3"
//   8    number of regions, R
//   16   global_env
//   24   heap_ptr (in the last region)
//   32   the random state, four words
//   64   checksum (PortalChecksum) of the whole file, taken with this field 0
//   72   0
//   80   R entries of three words: base, bytes used, bytes mapped
//   ...  the used bytes of each region, in the order of the entries
//
// Version 2 files (one region, "VESKERB2", no checksum) still resume.
//
// A resume changes nothing until every check has passed: the header, the
// file's size, the checksum, memory at every saved base that replaces
// nothing but the process's own heap, every region read whole, and a walk of
// everything the saved global environment reaches, which must lie inside
// the regions. The walk also finds the image's symbols, with which the
// symbol table is then rebuilt; the special-form names are interned again on
// top of it.
//
// Running code stands on the heap that a resume replaces, so after a resume
// the outermost top-level evaluation in progress is abandoned
// (toplevel_abandon), and every page of the old heap that the image does not
// cover is unmapped. An image that overlaps the heap the process runs on is
// refused when no such evaluation is in progress to abandon.
#ifndef GC_NAIVE
#include "gc/portal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "build/config.h"
#include "core/args.h"
#include "core/env.h"
#include "core/heap.h"
#include "core/symbol.h"
// Up to the evaluator: a resumed image replaces the heap under the running
// code, so the evaluator takes its special symbols anew from the image's and
// the evaluation standing on the old heap is abandoned.
// Up to the evaluator's notes of where errors happen: a resumed image
// replaces every pair they were kept for.
#include "eval/backtrace.h"
#include "eval/compile.h"
#include "eval/eval.h"
#include "eval/toplevel.h"
#include "gc/snapshot.h"
#include "io/file_replace.h"
#include "io/port.h"
#include "io/printer.h"
#include "io/reader.h"
#include "lib/hashtable_index.h"
#include "lib/random.h"

static constexpr char portal_magic_v2[] = "VESKERB2";
static constexpr char portal_magic[] = "VESKERB3";
static constexpr size_t PORTAL_MAGIC_LEN = 8;
static constexpr size_t PORTAL_HDR_SIZE = 80;
static_assert(sizeof(portal_magic) - 1 == PORTAL_MAGIC_LEN);
static_assert(sizeof(portal_magic_v2) - 1 == PORTAL_MAGIC_LEN);

static constexpr uint64_t PAGE_SIZE = 4096;
static constexpr uint64_t USER_SPACE_END = uint64_t{1} << 47;  // x86-64 user addresses
static constexpr uint64_t PORTAL_MAX_REGIONS = 1 << 16;

// The header, every field a little-endian word after the magic.
struct PortalHeader {
  char magic[PORTAL_MAGIC_LEN];
  uint64_t count;     // regions (version 2: the image length)
  uint64_t env;       // global_env (version 2: heap_base)
  uint64_t cursor;    // heap_ptr (version 2: global_env)
  uint64_t rng[4];    // g_rng_state (version 2: heap_ptr, then three of the four words)
  uint64_t checksum;  // (version 2: the last word of the random state)
  uint64_t reserved;  // written as 0, not read
};
static_assert(sizeof(PortalHeader) == PORTAL_HDR_SIZE);

// The header of version 2, over the same 80 bytes.
struct PortalHeaderV2 {
  char magic[PORTAL_MAGIC_LEN];
  uint64_t length;  // heap_ptr - heap_base when saved
  uint64_t base;    // heap_base: where the image must be mapped again
  uint64_t env;     // global_env
  uint64_t cursor;  // heap_ptr
  uint64_t rng[4];  // g_rng_state
  uint64_t reserved;
};
static_assert(sizeof(PortalHeaderV2) == PORTAL_HDR_SIZE);

// One entry of the region table.
struct RegionEntry {
  uint64_t base, used, length;
};
static_assert(sizeof(RegionEntry) == 24);

static FileReplace* portal_save_file;  // the image being written, null when none

void portal_abandon_save() {
  if (portal_save_file) portal_save_file->abandon();
  portal_save_file = nullptr;
}

// Every region the heap has used goes into the image, whatever its size.
Value bi_portal_save(Value args) {
  char name[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "portal-save"), name)) return VAL_FALSE;
  std::vector<RegionEntry> table;
  for (uint64_t i = 0, n = heap_region_total(); i < n; i++) {
    HeapRegionSpan r = heap_region_at(i);
    table.push_back({reinterpret_cast<uint64_t>(r.base), r.used, r.length});
  }
  PortalHeader h{};
  memcpy(h.magic, portal_magic, PORTAL_MAGIC_LEN);
  h.count = table.size();
  h.env = reinterpret_cast<uint64_t>(global_env);
  h.cursor = reinterpret_cast<uint64_t>(heap_ptr);
  memcpy(h.rng, g_rng_state, sizeof(h.rng));
  PortalChecksum sum;
  sum.add(&h, sizeof(h));
  sum.add(table.data(), table.size() * sizeof(RegionEntry));
  for (const RegionEntry& r : table) sum.add(reinterpret_cast<const void*>(r.base), r.used);
  h.checksum = sum.value();
  FileReplace file;
  if (!file.begin(name, FileReplace::WHOLE)) return VAL_FALSE;
  portal_save_file = &file;
  file.write(&h, sizeof(h));
  file.write(table.data(), table.size() * sizeof(RegionEntry));
  for (const RegionEntry& r : table) file.write(reinterpret_cast<const void*>(r.base), r.used);
  portal_save_file = nullptr;
  return file.commit() ? VAL_VOID : VAL_FALSE;
}

namespace {

// A region of the image as read into memory at `buf`, which stands for the
// addresses from `base` to `base + used`.
struct Segment {
  uint64_t base, used;
  const uint8_t* buf;
};

// Objects are looked at through `at`, which refuses any extent that does not
// lie inside one segment.
class ImageCheck {
 public:
  // `segments` sorted by base.
  explicit ImageCheck(const std::vector<Segment>& segments) : segments_(segments) {
    seen_.reset(0, 0);
    for (const Segment& s : segments_) total_ += s.used;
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

  // The bytes of [address, address + size) in the buffers, or null.
  const uint8_t* at(uint64_t address, uint64_t size) {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), address,
                               [](uint64_t a, const Segment& s) { return a < s.base; });
    if (it != segments_.begin()) {
      const Segment& s = *(it - 1);
      uint64_t off = address - s.base;
      if (off <= s.used && size <= s.used - off) return s.buf + off;
    }
    ok_ = false;
    return nullptr;
  }
  const uint64_t* words(uint64_t address, uint64_t count) {
    if (count > total_ / 8 + 1) {
      ok_ = false;
      return nullptr;
    }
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
          if (w[0] > total_)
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
      if (!(w = words(a, 1 + w[0]))) return;
      for (uint64_t i = 1; i <= w[0]; i++) push_value(w[i]);
    } else if (word0 == HT_SENTINEL || word0 == HS_SENTINEL) {
      if (!(w = words(a, HT_TOTAL_BYTES / 8)) || w[HT_WORD_NBUCKETS] != HT_NBUCKETS) {
        ok_ = false;
        return;
      }
      for (uint64_t b = 0; b < HT_NBUCKETS; b++) push_value(w[HT_WORD_BUCKET0 + b]);
    } else if (word0 == ERR_SENTINEL) {
      if (!(w = words(a, ERR_TOTAL_BYTES / 8))) return;
      push_value(w[ERR_WORD_MESSAGE]);
      push_value(w[ERR_WORD_IRRITANTS]);
    } else if (word0 == SP_SENTINEL) {
      if (!(w = words(a, SP_TOTAL_BYTES / 8))) return;
      push_value(w[SP_WORD_TEXT]);
    } else {
      ok_ = false;
    }
  }

  const std::vector<Segment>& segments_;
  uint64_t total_ = 0;
  bool ok_ = true;
  std::vector<Item> todo_;
  std::vector<uint64_t> symbols_;
  static inline AddressSet seen_;  // address | kind of every object queued
};

// Reads exactly `length` bytes; false when the file ends first or fails.
bool read_exactly(int fd, void* into, uint64_t length) {
  uint8_t* p = static_cast<uint8_t*>(into);
  while (length) {
    ssize_t n = read(fd, p, length);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

uint64_t page_round(uint64_t n) { return (n + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE; }

// What an image says, whichever version it is.
struct Image {
  PortalHeader header;
  bool checked;  // carries a checksum (version 3)
  uint64_t env, cursor, rng[4];
  std::vector<RegionEntry> regions;  // in the saved order, the current one last
};

// Reads the header and the region table and checks everything that needs
// no more than these and the file's size.
bool read_image_header(int fd, Image& img) {
  PortalHeader& h = img.header;
  if (!read_exactly(fd, &h, sizeof(h))) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t file_size = static_cast<uint64_t>(st.st_size);
  uint64_t data_from = PORTAL_HDR_SIZE;
  if (memcmp(h.magic, portal_magic_v2, PORTAL_MAGIC_LEN) == 0) {
    PortalHeaderV2 v2;
    memcpy(&v2, &h, sizeof(v2));
    int64_t length = static_cast<int64_t>(v2.length);
    if (length <= 0 || v2.base == 0 || v2.length > HEAP_SIZE) return false;
    img.checked = false;
    img.env = v2.env;
    img.cursor = v2.cursor;
    memcpy(img.rng, v2.rng, sizeof(img.rng));
    img.regions = {{v2.base, v2.length, HEAP_SIZE}};
    if (file_size < PORTAL_HDR_SIZE + v2.length) return false;
  } else if (memcmp(h.magic, portal_magic, PORTAL_MAGIC_LEN) == 0) {
    if (h.count == 0 || h.count > PORTAL_MAX_REGIONS) return false;
    img.checked = true;
    img.env = h.env;
    img.cursor = h.cursor;
    memcpy(img.rng, h.rng, sizeof(img.rng));
    img.regions.resize(h.count);
    if (!read_exactly(fd, img.regions.data(), h.count * sizeof(RegionEntry))) return false;
    data_from += h.count * sizeof(RegionEntry);
    uint64_t total = 0;
    for (const RegionEntry& r : img.regions) {
      if (r.used > r.length || r.length > USER_SPACE_END) return false;
      total += r.used;
      if (total > USER_SPACE_END) return false;
    }
    if (file_size != data_from + total) return false;
  } else {
    return false;
  }
  // Every region lies in user space, on whole pages, apart from the others.
  std::vector<RegionEntry> sorted = img.regions;
  std::sort(sorted.begin(), sorted.end(),
            [](const RegionEntry& a, const RegionEntry& b) { return a.base < b.base; });
  for (size_t i = 0; i < sorted.size(); i++) {
    const RegionEntry& r = sorted[i];
    if (r.base == 0 || r.base % PAGE_SIZE != 0 || r.length == 0 ||
        r.base > USER_SPACE_END - r.length)
      return false;
    if (i > 0 && sorted[i - 1].base + sorted[i - 1].length > r.base) return false;
  }
  const RegionEntry& last = img.regions.back();
  return img.cursor == last.base + last.used;
}

// The length mapped for a region: the whole of the current one, for which
// allocation goes on; the used pages of the others.
uint64_t mapped_length(const Image& img, size_t i) {
  const RegionEntry& r = img.regions[i];
  return i + 1 == img.regions.size() ? r.length : std::max(page_round(r.used), PAGE_SIZE);
}

// Memory being prepared for a resume, given back unless it is kept.
class Placement {
 public:
  ~Placement() {
    if (kept_) {
      for (Scratch& s : scratch_) munmap(s.buf, std::max(page_round(s.used), PAGE_SIZE));
      return;
    }
    for (auto& m : mapped_) munmap(m.first, m.second);
    for (Scratch& s : scratch_) munmap(s.buf, std::max(page_round(s.used), PAGE_SIZE));
  }

  // Maps [base, base + length) where nothing is; false when something is.
  bool map_fixed(uint64_t base, uint64_t length) {
    void* want = reinterpret_cast<void*>(base);
    void* p = mmap(want, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return false;
    if (p != want) {  // a kernel that takes the flag for a hint
      munmap(p, length);
      return false;
    }
    mapped_.push_back({p, length});
    return true;
  }

  // Memory for the region [base, base + length): a new mapping, or, where
  // the range meets the process's own heap, a buffer that is copied there
  // once everything has passed (the gaps between heap regions are mapped
  // now). Null when the range meets anything else.
  uint8_t* place(uint64_t base, uint64_t used, uint64_t length, bool& on_heap) {
    std::vector<std::pair<uint64_t, uint64_t>> heap;  // heap regions that meet it
    for (uint64_t i = 0, n = heap_region_total(); i < n; i++) {
      HeapRegionSpan r = heap_region_at(i);
      uint64_t b = reinterpret_cast<uint64_t>(r.base), e = b + r.length;
      if (b < base + length && base < e) heap.push_back({b, e});
    }
    on_heap = !heap.empty();
    if (!on_heap) return map_fixed(base, length) ? reinterpret_cast<uint8_t*>(base) : nullptr;
    std::sort(heap.begin(), heap.end());
    uint64_t at = base;
    for (auto& [b, e] : heap) {
      if (at < b && !map_fixed(at, b - at)) return nullptr;
      at = std::max(at, e);
    }
    if (at < base + length && !map_fixed(at, base + length - at)) return nullptr;
    void* p = mmap(nullptr, std::max(page_round(used), PAGE_SIZE),
                   PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    scratch_.push_back({static_cast<uint8_t*>(p), base, used});
    return static_cast<uint8_t*>(p);
  }

  // Everything passed: the buffers go to their places on the heap.
  void keep() {
    for (Scratch& s : scratch_) memcpy(reinterpret_cast<void*>(s.base), s.buf, s.used);
    kept_ = true;
  }

 private:
  struct Scratch {
    uint8_t* buf;
    uint64_t base, used;
  };
  std::vector<std::pair<void*, uint64_t>> mapped_;
  std::vector<Scratch> scratch_;
  bool kept_ = false;
};

// Everything checked: the image becomes the heap.
void install_image(const Image& img, const std::vector<uint64_t>& symbols, bool keep_old) {
  std::vector<HeapRegionSpan> spans;
  for (size_t i = 0; i < img.regions.size(); i++)
    spans.push_back({reinterpret_cast<uint8_t*>(img.regions[i].base), mapped_length(img, i),
                     img.regions[i].used});
  heap_replace_regions(spans.data(), spans.size(), keep_old);
  const HeapRegionSpan& last = spans.back();
  heap_base = spans.front().base;
  heap_region_base = last.base;
  heap_ptr = reinterpret_cast<uint8_t*>(img.cursor);
  heap_limit = last.base + last.length;
  global_env = reinterpret_cast<EnvNode*>(img.env);
  memcpy(g_rng_state, img.rng, sizeof(img.rng));
  env_cache_clear();
  ht_index_drop_all();
  backtrace_drop_all();
  compiled_drop_all();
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

// 1 when the image was resumed over the old heap, 2 beside it, 0 when refused.
int resume_image(int fd) {
  Image img;
  if (!read_image_header(fd, img)) return 0;
  PortalChecksum sum;
  if (img.checked) {
    PortalHeader h = img.header;
    h.checksum = 0;
    sum.add(&h, sizeof(h));
    sum.add(img.regions.data(), img.regions.size() * sizeof(RegionEntry));
  }
  Placement place;
  std::vector<Segment> segments;
  bool any_on_heap = false;
  for (size_t i = 0; i < img.regions.size(); i++) {
    const RegionEntry& r = img.regions[i];
    bool on_heap;
    uint8_t* buf = place.place(r.base, r.used, mapped_length(img, i), on_heap);
    if (!buf) return 0;
    if (on_heap && !toplevel_in_progress()) return 0;
    // A version 2 image lies on the heap only where it is the process's own
    // first region, as the images of that version always were.
    if (on_heap && !img.checked && r.base != reinterpret_cast<uint64_t>(heap_region_at(0).base))
      return 0;
    any_on_heap = any_on_heap || on_heap;
    if (!read_exactly(fd, buf, r.used)) return 0;
    if (img.checked) sum.add(buf, r.used);
    segments.push_back({r.base, r.used, buf});
  }
  if (img.checked && sum.value() != img.header.checksum) return 0;
  std::sort(segments.begin(), segments.end(),
            [](const Segment& a, const Segment& b) { return a.base < b.base; });
  ImageCheck check(segments);
  if (!check.walk_from(img.env)) return 0;
  place.keep();
  bool keep_old = !toplevel_in_progress();
  install_image(img, check.symbols(), keep_old);
  return keep_old ? 2 : 1;
}

}  // namespace

Value bi_portal_resume(Value args) {
  char name[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "portal-resume"), name)) return VAL_FALSE;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return VAL_FALSE;
  int resumed = resume_image(fd);
  close(fd);
  if (!resumed) return VAL_FALSE;
  // Nothing will run on the old heap once the evaluation standing on it is
  // abandoned. Without such an evaluation the running code may still use
  // it, and it stays.
  if (resumed == 1) toplevel_abandon(VAL_TRUE);
  return VAL_TRUE;
}
#endif
