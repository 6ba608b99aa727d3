// Image portals: the heap's regions copied byte for byte behind a header,
// and read back into the heap of the resuming process wherever it has room.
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
// A resume reads each region's used bytes into fresh memory of the running
// heap, allocated as any object is (so the heap's limit holds, and a resume
// that would pass it is refused), and then relocates: one walk of
// everything the saved global environment reaches checks each object where
// it now lies and rewrites each of its references to where the object it
// names now lies. The walk trusts nothing: every object must lie whole
// inside the image, apart from every other object, with the shape of its
// kind (a binding node binds a symbol, a builtin's number is one this
// program has, a table holds its 64 buckets, an error object's message is a
// string); then every chain of binding
// nodes must end, a closure's parameters must be a finite list of symbols
// and its body a form that a walk of its parts finishes (quoted data apart),
// and every bucket of a table a finite list of entry pairs (after a flag
// cell) holding as many entries as the table counts. The image's symbols become the running
// process's symbols of the same names, and those it lacks are entered into
// its symbol table.
//
// Nothing is replaced but the global environment and the random state: the
// running program's heap, its symbols, its local bindings and everything
// running code holds stay as they were, so the form that called
// portal-resume goes on, with the resumed globals in force (the old global
// nodes bind nothing any more). A resume refused at any check gives the
// memory it took back and changes nothing.
#ifndef GC_NAIVE
#include "gc/portal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "build/config.h"
#include "core/args.h"
#include "core/env.h"
#include "core/heap.h"
#include "core/symbol.h"
// Up to the evaluator: the numbers its builtins have.
#include "eval/registry.h"
#include "io/file_replace.h"
#include "io/port.h"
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

// A region of the image: the addresses from `base` to `base + used` that
// the saving process used, and where their bytes now lie in this heap.
struct Segment {
  uint64_t base, used;
  uint8_t* at;
  std::vector<uint8_t> marks;  // one byte per word: the marks below
};

// What the walk notes of each word of the image.
constexpr uint8_t MARK_TAKEN = 1;    // part of an object met by the walk
constexpr uint8_t MARK_DONE = 2;     // chain or body known to end
constexpr uint8_t MARK_PATH = 4;     // on the chain or body being followed
constexpr uint8_t MARK_SPINE = 8;    // a cell of a table's bucket
constexpr uint8_t MARK_KIND_SHIFT = 4;  // the kind of an object starting here (Kind)

// What an object is: the tag of a value that refers to it, or a binding
// node (reached through an untagged address).
enum Kind : uint8_t { K_NONE, K_NODE, K_PAIR, K_SYM, K_CLOSURE, K_STRING, K_VECTOR };

Kind kind_of_tag(uint64_t tag) {
  switch (tag) {
    case TAG_PAIR: return K_PAIR;
    case TAG_SYM: return K_SYM;
    case TAG_CLOSURE: return K_CLOSURE;
    case TAG_STRING: return K_STRING;
    case TAG_VECTOR: return K_VECTOR;
    default: return K_NONE;
  }
}

// The walk that checks and relocates an image read into `segments`.
class ImageRelocation {
 public:
  // `segments` sorted by base.
  explicit ImageRelocation(std::vector<Segment>& segments) : segments_(segments) {
    for (Segment& s : segments_) s.marks.assign(s.used / 8 + 1, 0);
  }

  // Checks and relocates everything the environment at `env` reaches;
  // false as soon as something does not hold. `env` becomes the
  // environment's new address.
  bool run(uint64_t& env) {
    if (!relocate_chain(env)) return false;
    while (!todo_.empty()) {
      Item item = todo_.back();
      todo_.pop_back();
      if (!visit(item)) return false;
    }
    for (EnvNode* n : nodes_)
      if (!chain_ends(n)) return false;
    for (uint64_t* c : closures_)
      if (!closure_sound(c)) return false;
    for (uint64_t* t : tables_)
      if (!buckets_sound(t)) return false;
    return true;
  }

  // Enters the image's symbols that the process lacks into its symbol
  // table; their chain nodes live outside the heap for good.
  void register_symbols() {
    if (fresh_.empty()) return;
    SymChainNode* nodes = new SymChainNode[fresh_.size()];
    for (size_t i = 0; i < fresh_.size(); i++) symbol_register(fresh_[i], &nodes[i]);
  }

 private:
  struct Item {
    uint64_t address;  // in the image
    Kind kind;
  };

  // The segment holding [address, address + size), or null.
  Segment* segment_of(uint64_t address, uint64_t size) {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), address,
                               [](uint64_t a, const Segment& s) { return a < s.base; });
    if (it == segments_.begin()) return nullptr;
    Segment& s = *(it - 1);
    uint64_t off = address - s.base;
    if (off > s.used || size > s.used - off) return nullptr;
    return &s;
  }
  // The segment where `p`, an address in this heap, lies.
  Segment& segment_at(const void* p) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    for (Segment& s : segments_)
      if (q >= s.at && q < s.at + s.used) return s;
    return segments_.front();  // not reached: every relocated address lies in one
  }
  uint8_t& mark_of(const void* p) {
    Segment& s = segment_at(p);
    return s.marks[static_cast<uint64_t>(static_cast<const uint8_t*>(p) - s.at) / 8];
  }

  // Marks the words of [address, address + size) as one object's; false
  // when the extent leaves the image or meets another object.
  uint64_t* take(uint64_t address, uint64_t size) {
    Segment* s = segment_of(address, size);
    if (!s) return nullptr;
    uint64_t first = (address - s->base) / 8, end = (address - s->base + size + 7) / 8;
    for (uint64_t i = first; i < end; i++) {
      if (s->marks[i] & MARK_TAKEN) return nullptr;
      s->marks[i] |= MARK_TAKEN;
    }
    return reinterpret_cast<uint64_t*>(s->at + (address - s->base));
  }

  // Where an object of the image now lies, and the note that the walk is to
  // look at it. The same address met as two kinds of object is refused.
  bool queue(uint64_t address, Kind kind, uint64_t& now) {
    if (address % 8 != 0) return false;
    Segment* s = segment_of(address, 8);
    if (!s) return false;
    uint8_t& m = s->marks[(address - s->base) / 8];
    uint8_t had = m >> MARK_KIND_SHIFT;
    if (had != K_NONE && had != kind) return false;
    if (had == K_NONE) {
      m = static_cast<uint8_t>(m | kind << MARK_KIND_SHIFT);
      todo_.push_back({address, kind});
    }
    now = reinterpret_cast<uint64_t>(s->at) + (address - s->base);
    return true;
  }

  // The running process's symbol for the image's symbol at `address`.
  bool symbol_now(uint64_t address, Value& v) {
    auto found = symbols_.find(address);
    if (found != symbols_.end()) {
      v = found->second;
      return true;
    }
    Segment* s = address % 8 == 0 ? segment_of(address, 1) : nullptr;
    if (!s) return false;
    const uint8_t* at = s->at + (address - s->base);
    uint64_t* p = take(address, 1 + uint64_t{at[0]});
    if (!p) return false;
    const char* name = reinterpret_cast<const char*>(at + 1);
    v = symbol_lookup(name, at[0]);
    if (!v) {
      // Two symbols of one name in the image are one symbol here.
      std::string key(name, at[0]);
      auto same = fresh_names_.find(key);
      if (same != fresh_names_.end()) {
        v = same->second;
      } else {
        v = tag_ptr(p, TAG_SYM);
        fresh_names_.emplace(std::move(key), v);
        fresh_.push_back(p);
      }
    }
    symbols_.emplace(address, v);
    return true;
  }

  // Rewrites a value word of an object to where what it refers to now lies.
  bool relocate_value(uint64_t& word) {
    Value v = word;
    uint64_t tag = tag_of(v);
    if (tag == TAG_BUILTIN) return builtin_number(v) < BI_COUNT;
    if (!is_heap_tag(v)) return true;
    uint64_t address = v & ~TAG_MASK;
    if (tag == TAG_SYM) return symbol_now(address, word);
    uint64_t now;
    if (!queue(address, kind_of_tag(tag), now)) return false;
    word = now | tag;
    return true;
  }
  // The same for the untagged link to a chain of binding nodes.
  bool relocate_chain(uint64_t& word) {
    if (word == 0) return true;
    uint64_t now;
    if (!queue(word, K_NODE, now)) return false;
    word = now;
    return true;
  }

  bool visit(Item item) {
    uint64_t a = item.address;
    Segment* s = segment_of(a, 8);
    const uint64_t* w = reinterpret_cast<const uint64_t*>(s->at + (a - s->base));
    switch (item.kind) {
      case K_NODE:
      case K_CLOSURE: {
        uint64_t* p = take(a, 24);
        if (!p) return false;
        if (item.kind == K_NODE) {
          if (!is_sym(p[0])) return false;
          nodes_.push_back(reinterpret_cast<EnvNode*>(p));
        } else {
          closures_.push_back(p);
        }
        return relocate_value(p[0]) && relocate_value(p[1]) && relocate_chain(p[2]);
      }
      case K_PAIR: {
        uint64_t* p = take(a, 16);
        return p && relocate_value(p[0]) && relocate_value(p[1]);
      }
      case K_STRING:
        return w[0] <= s->used && take(a, 8 + w[0]);
      case K_VECTOR:
        return visit_vector(a, w[0], s->used);
      default:
        return false;
    }
  }

  bool visit_vector(uint64_t a, uint64_t word0, uint64_t room) {
    int64_t count = static_cast<int64_t>(word0);
    if (count >= 0) {
      if (word0 > room / 8) return false;
      uint64_t* p = take(a, 8 + 8 * word0);
      if (!p) return false;
      for (uint64_t i = 1; i <= word0; i++)
        if (!relocate_value(p[i])) return false;
      return true;
    }
    if (count == ERR_SENTINEL) {
      // An error object's message is shown as a string.
      uint64_t* p = take(a, ERR_TOTAL_BYTES);
      return p && is_string(p[ERR_WORD_MESSAGE]) && relocate_value(p[ERR_WORD_MESSAGE]) &&
             relocate_value(p[ERR_WORD_IRRITANTS]);
    }
    if (count == SP_SENTINEL) {
      // A string port reads and writes inside its text: an open one's text
      // is a string holding at least the bytes in use, a closed one has none.
      uint64_t* p = take(a, SP_TOTAL_BYTES);
      if (!p) return false;
      uint64_t state = p[SP_WORD_STATE];
      if (state == SP_CLOSED)
        return p[SP_WORD_TEXT] == VAL_NIL && p[SP_WORD_LENGTH] == 0 && p[SP_WORD_POS] == 0;
      if ((state != SP_INPUT && state != SP_OUTPUT) || !is_string(p[SP_WORD_TEXT]) ||
          !relocate_value(p[SP_WORD_TEXT]))
        return false;
      uint64_t room = str_len(p[SP_WORD_TEXT]);
      return p[SP_WORD_LENGTH] <= room && p[SP_WORD_POS] <= p[SP_WORD_LENGTH];
    }
    if (count != HT_SENTINEL && count != HS_SENTINEL) return false;
    uint64_t* p = take(a, HT_TOTAL_BYTES);
    if (!p || p[HT_WORD_NBUCKETS] != HT_NBUCKETS) return false;
    tables_.push_back(p);
    for (uint64_t b = 0; b < HT_NBUCKETS; b++)
      if (!relocate_value(p[HT_WORD_BUCKET0 + b])) return false;
    return true;
  }

  // The checks made once everything is relocated: every reference followed
  // below has been checked and leads to an object inside the image.

  // Follows the chain from `n` to its end or to a node known to end.
  bool chain_ends(EnvNode* n) {
    std::vector<EnvNode*> path;
    for (; n && !(mark_of(n) & MARK_DONE); n = n->next) {
      if (mark_of(n) & MARK_PATH) return false;
      mark_of(n) |= MARK_PATH;
      path.push_back(n);
    }
    for (EnvNode* p : path) mark_of(p) = static_cast<uint8_t>((mark_of(p) & ~MARK_PATH) | MARK_DONE);
    return true;
  }

  // Parameters: a finite list of symbols, ending in () or a symbol; a body
  // whose pairs a walk finishes.
  bool closure_sound(const uint64_t* c) {
    Value p = c[0];
    for (uint64_t steps = 0; is_pair(p); p = cdr(p))
      if (!is_sym(car(p)) || ++steps > pairs_bound()) return false;
    if (p != VAL_NIL && !is_sym(p)) return false;
    return form_ends(c[1]);
  }
  uint64_t pairs_bound() const {
    uint64_t total = 0;
    for (const Segment& s : segments_) total += s.used / 16;
    return total;
  }

  // A depth-first walk of the pairs of a form by car and cdr, which must
  // come to no pair it is inside of. The datum of a (quote datum) is data,
  // never walked as code, so it is not followed; a pair met only as such a
  // datum's cell is not noted as known to end.
  bool form_ends(Value form) {
    struct Step {
      Value pair;
      uint8_t stage;    // 0: car next, 1: cdr next, 2: done
      bool quoted_car;  // the car is a quoted datum
    };
    std::vector<Step> stack;
    auto enter = [&](Value x, bool quoted_car) {
      if (!is_pair(x)) return true;
      uint8_t& m = mark_of(untag(x));
      if (m & MARK_PATH) return false;
      if ((m & MARK_DONE) && !quoted_car) return true;
      m |= MARK_PATH;
      stack.push_back({x, 0, quoted_car});
      return true;
    };
    if (!enter(form, false)) return false;
    while (!stack.empty()) {
      Step& top = stack.back();
      Value x = top.pair;
      if (top.stage == 0) {
        top.stage = 1;
        if (!top.quoted_car && !enter(car(x), false)) return false;
      } else if (top.stage == 1) {
        top.stage = 2;
        if (!enter(cdr(x), car(x) == sym_quote_val)) return false;
      } else {
        uint8_t& m = mark_of(untag(x));
        m = static_cast<uint8_t>(m & ~MARK_PATH);
        if (!top.quoted_car) m |= MARK_DONE;
        stack.pop_back();
      }
    }
    return true;
  }

  // Every bucket a finite list of its own cells, of entry pairs in a table
  // (after the flag cell, #t or #f, that a table's bucket may begin with),
  // with as many items in all as the count word says.
  bool buckets_sound(const uint64_t* t) {
    bool table = static_cast<int64_t>(t[0]) == HT_SENTINEL;
    uint64_t items = 0;
    for (uint64_t b = 0; b < HT_NBUCKETS; b++) {
      Value p = t[HT_WORD_BUCKET0 + b];
      for (bool first = true; is_pair(p); p = cdr(p), first = false) {
        uint8_t& m = mark_of(untag(p));
        if (m & MARK_SPINE) return false;
        m |= MARK_SPINE;
        if (!table) {
          items++;
        } else if (is_pair(car(p))) {
          items++;
        } else if (!first || (car(p) != VAL_TRUE && car(p) != VAL_FALSE)) {
          return false;
        }
      }
      if (p != VAL_NIL) return false;
    }
    return items == t[HT_WORD_COUNT];
  }

  std::vector<Segment>& segments_;
  std::vector<Item> todo_;
  std::vector<EnvNode*> nodes_;
  std::vector<uint64_t*> closures_, tables_;
  std::unordered_map<uint64_t, Value> symbols_;  // image address: symbol here
  std::unordered_map<std::string, Value> fresh_names_;
  std::vector<uint64_t*> fresh_;  // symbols of names the process lacked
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

// Reads, checks and relocates the image into the heap; false, with the
// heap as it was, when anything fails.
bool resume_image(int fd) {
  Image img;
  if (!read_image_header(fd, img)) return false;
  PortalChecksum sum;
  if (img.checked) {
    PortalHeader h = img.header;
    h.checksum = 0;
    sum.add(&h, sizeof(h));
    sum.add(img.regions.data(), img.regions.size() * sizeof(RegionEntry));
  }
  HeapMark before = heap_mark_now();
  std::vector<Segment> segments;
  for (const RegionEntry& r : img.regions) {
    void* at = heap_alloc_or_null(r.used == 0 ? 8 : r.used);
    if (!at || !read_exactly(fd, at, r.used)) {
      heap_return_to(before);
      return false;
    }
    if (img.checked) sum.add(at, r.used);
    segments.push_back({r.base, r.used, static_cast<uint8_t*>(at), {}});
  }
  if (img.checked && sum.value() != img.header.checksum) {
    heap_return_to(before);
    return false;
  }
  std::sort(segments.begin(), segments.end(),
            [](const Segment& a, const Segment& b) { return a.base < b.base; });
  ImageRelocation relocation(segments);
  uint64_t env = img.env;
  if (!relocation.run(env)) {
    heap_return_to(before);
    return false;
  }
  relocation.register_symbols();
  // The old global chain is what running code reaches through the chains
  // it holds (a form at the top level runs in the chain as it stood when the
  // form began, a procedure in the one it was made in). Its nodes are made
  // to bind no symbol, so that every lookup passes over them to the
  // resumed chain: the globals in force are the image's, everywhere.
  for (EnvNode* n = global_env; n; n = n->next) n->sym = 0;
  global_env = reinterpret_cast<EnvNode*>(env);
  memcpy(g_rng_state, img.rng, sizeof(img.rng));
  // The global index and the lookup memo describe the old global chain.
  env_index_disable();
  env_cache_clear();
  return true;
}

}  // namespace

Value bi_portal_resume(Value args) {
  char name[FNAME_BUF_SIZE];
  if (!copy_fname_to_stack(arg_string(args, "portal-resume"), name)) return VAL_FALSE;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return VAL_FALSE;
  bool resumed = resume_image(fd);
  close(fd);
  return make_bool(resumed);
}
#endif
