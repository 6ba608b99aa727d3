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
// A resume reads the file's regions into scratch memory, walks everything
// the saved global environment reaches, and copies that, and only that,
// into a region of the heap of its own, rewriting each reference to where
// the object it names now lies (the heap's limit holds for that region, and
// a resume that would pass it is refused). The walk trusts nothing: every object must lie whole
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
// nodes bind nothing any more). The regions of the old heap stay mapped
// until that form is over; then, unless something the interpreter keeps
// still reaches them, they are given back (heap_give_back_unreached).
// Symbols live in lasting memory that no region left behind holds. A
// resume refused at any check gives the memory it took back and changes
// nothing.
#ifndef GC_NAIVE
#include "top/portal.h"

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
#include "core/heap_limit.h"
#include "core/symbol.h"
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
  uint64_t base;    // heap_base when saved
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
  h.checksum = sum.digest();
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
// the saving process used, read into `buf`.
struct Segment {
  uint64_t base, used;
  const uint8_t* buf;
  std::vector<uint8_t> marks;  // one byte per word: MARK_TAKEN and the kind
  std::vector<uint64_t> to;    // per word: where the object starting there goes
};

// What the walk notes of each word of the image, and of the copy.
constexpr uint8_t MARK_TAKEN = 1;       // part of an object met by the walk
constexpr uint8_t MARK_DONE = 2;        // chain or body known to end (copy)
constexpr uint8_t MARK_PATH = 4;        // on the chain or body being followed (copy)
constexpr uint8_t MARK_SPINE = 8;       // a cell of a table's bucket (copy)
constexpr uint8_t MARK_KIND_SHIFT = 4;  // the kind of an object starting here (image)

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

// The kind the heap's child walker (object_children) knows an object by; an
// object of TAG_VECTOR is told by its first word.
uint64_t heap_kind(Kind kind, uint64_t word0) {
  switch (kind) {
    case K_NODE: return HT_ENVNODE;
    case K_PAIR: return HT_PAIR;
    case K_CLOSURE: return HT_CLOSURE;
    case K_STRING: return HT_STRING;
    case K_VECTOR: return vector_kind(static_cast<int64_t>(word0));
    default: return HT_FREE;
  }
}

uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

// The walk that checks an image read into `segments` and copies what the
// saved environment reaches, and only that, into one block of the heap.
class ImageCopy {
 public:
  // `segments` sorted by base.
  explicit ImageCopy(std::vector<Segment>& segments) : segments_(segments) {
    for (Segment& s : segments_) {
      s.marks.assign(s.used / 8 + 1, 0);
      s.to.assign(s.used / 8 + 1, 0);
    }
  }

  // Checks everything the environment at `env` reaches and copies it into
  // a region of its own, where the heap then goes on; false as soon as
  // something does not hold (the caller gives the heap's memory back).
  // `env` becomes the environment's new address.
  bool run(uint64_t& env) {
    if (env && !queue(env, K_NODE)) return false;
    while (!todo_.empty()) {
      Item item = todo_.back();
      todo_.pop_back();
      if (!visit(item)) return false;
    }
    if (bytes_ == 0) return true;  // an empty environment
    block_ = static_cast<uint8_t*>(heap_alloc_in_fresh_region_or_null(bytes_));
    if (!block_) return false;
    marks_.assign(bytes_ / 8, 0);
    for (const Obj& o : objects_) copy(o);
    if (env) env = reinterpret_cast<uint64_t>(block_) + target(env);
    for (EnvNode* n : nodes_)
      if (!chain_ends(n)) return false;
    for (uint64_t* c : closures_)
      if (!closure_sound(c)) return false;
    for (uint64_t* t : tables_)
      if (!buckets_sound(t)) return false;
    return true;
  }

  // Enters the image's symbols that the process lacked into its symbol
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
  // An object to copy: where it lies in the image, its kind and size, and
  // its offset in the block.
  struct Obj {
    const uint64_t* from;
    Kind kind;
    uint64_t size, offset;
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

  // Marks the words of [address, address + size) as one object's, and gives
  // its bytes; null when the extent leaves the image or meets another object.
  const uint64_t* take(uint64_t address, uint64_t size) {
    Segment* s = segment_of(address, size);
    if (!s) return nullptr;
    uint64_t first = (address - s->base) / 8, end = (address - s->base + size + 7) / 8;
    for (uint64_t i = first; i < end; i++) {
      if (s->marks[i] & MARK_TAKEN) return nullptr;
      s->marks[i] |= MARK_TAKEN;
    }
    return reinterpret_cast<const uint64_t*>(s->buf + (address - s->base));
  }

  // Gives the object at `address` a place in the block.
  void place(uint64_t address, const uint64_t* from, Kind kind, uint64_t size) {
    Segment* s = segment_of(address, 8);
    s->to[(address - s->base) / 8] = bytes_;
    objects_.push_back({from, kind, size, bytes_});
    bytes_ += round8(size);
  }
  // The offset in the block of the object at `address` (placed already).
  uint64_t target(uint64_t address) {
    Segment* s = segment_of(address, 8);
    return s->to[(address - s->base) / 8];
  }

  // Notes that the walk is to look at the object at `address` as `kind`.
  // The same address met as two kinds of object is refused.
  bool queue(uint64_t address, Kind kind) {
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
    return true;
  }

  // Looks at the image's symbol at `address` once: the process's symbol of
  // its name, or a copy among the symbols the process keeps, entered into
  // its symbol table once the whole image has passed. Two symbols of one
  // name in the image are one here.
  bool note_symbol(uint64_t address) {
    if (symbols_.count(address)) return true;
    Segment* s = address % 8 == 0 ? segment_of(address, 1) : nullptr;
    if (!s) return false;
    const uint8_t* at = s->buf + (address - s->base);
    uint64_t size = 1 + uint64_t{at[0]};
    if (!take(address, size)) return false;
    const char* name = reinterpret_cast<const char*>(at + 1);
    Value now = symbol_lookup(name, at[0]);
    if (!now) {
      std::string key(name, at[0]);
      auto same = fresh_names_.find(key);
      if (same != fresh_names_.end()) {
        now = same->second;
      } else {
        void* copy = heap_alloc_lasting(size, HT_SYMBOL);
        memcpy(copy, at, size);
        now = tag_ptr(copy, TAG_SYM);
        fresh_names_.emplace(std::move(key), now);
        fresh_.push_back(static_cast<uint64_t*>(copy));
      }
    }
    symbols_.emplace(address, now);
    return true;
  }

  // Checks a value word of an object and queues what it refers to.
  bool note_value(Value v) {
    uint64_t tag = tag_of(v);
    if (tag == TAG_BUILTIN) return builtin_number(v) < BI_COUNT;
    if (!is_heap_tag(v)) return true;
    uint64_t address = v & ~TAG_MASK;
    if (tag == TAG_SYM) return note_symbol(address);
    return queue(address, kind_of_tag(tag));
  }
  bool note_chain(uint64_t word) { return word == 0 || queue(word, K_NODE); }
  // Checks and queues what an object refers to, `words` words at `p` whose
  // extent has been checked; false at the first reference that does not hold.
  bool note_children(const uint64_t* p, uint64_t kind, uint64_t words) {
    bool ok = true;
    object_children(
        p, kind, words, [&](Value v) { ok = ok && note_value(v); },
        [&](uint64_t word) { ok = ok && note_chain(word); });
    return ok;
  }

  bool visit(Item item) {
    uint64_t a = item.address;
    Segment* s = segment_of(a, 8);
    const uint64_t* w = reinterpret_cast<const uint64_t*>(s->buf + (a - s->base));
    switch (item.kind) {
      case K_NODE:
      case K_CLOSURE: {
        const uint64_t* p = take(a, 24);
        if (!p || (item.kind == K_NODE && !is_sym(p[0]))) return false;
        place(a, p, item.kind, 24);
        return note_children(p, heap_kind(item.kind, p[0]), 3);
      }
      case K_PAIR: {
        const uint64_t* p = take(a, 16);
        if (!p) return false;
        place(a, p, K_PAIR, 16);
        return note_children(p, HT_PAIR, 2);
      }
      case K_STRING: {
        const uint64_t* p = w[0] <= s->used ? take(a, 8 + w[0]) : nullptr;
        if (!p) return false;
        place(a, p, K_STRING, 8 + w[0]);
        return true;
      }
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
      const uint64_t* p = take(a, 8 + 8 * word0);
      if (!p) return false;
      place(a, p, K_VECTOR, 8 + 8 * word0);
      return note_children(p, HT_VECTOR, 1 + word0);
    }
    if (count == ERR_SENTINEL) {
      // An error object's message is shown as a string.
      const uint64_t* p = take(a, ERR_TOTAL_BYTES);
      if (!p || !is_string(p[ERR_WORD_MESSAGE])) return false;
      place(a, p, K_VECTOR, ERR_TOTAL_BYTES);
      return note_children(p, HT_ERROR, ERR_TOTAL_BYTES / 8);
    }
    if (count == SP_SENTINEL) {
      // A string port reads and writes inside its text: an open one's text
      // is a string holding at least the bytes in use, a closed one has none.
      const uint64_t* p = take(a, SP_TOTAL_BYTES);
      if (!p) return false;
      place(a, p, K_VECTOR, SP_TOTAL_BYTES);
      uint64_t state = p[SP_WORD_STATE];
      if (state == SP_CLOSED)
        return p[SP_WORD_TEXT] == VAL_NIL && p[SP_WORD_LENGTH] == 0 && p[SP_WORD_POS] == 0;
      Value text = p[SP_WORD_TEXT];
      if ((state != SP_INPUT && state != SP_OUTPUT) || !is_string(text) ||
          !note_children(p, HT_STRPORT, SP_TOTAL_BYTES / 8))
        return false;
      Segment* s = segment_of(text & ~TAG_MASK, 8);
      uint64_t room = *reinterpret_cast<const uint64_t*>(s->buf + ((text & ~TAG_MASK) - s->base));
      return p[SP_WORD_LENGTH] <= room && p[SP_WORD_POS] <= p[SP_WORD_LENGTH];
    }
    if (count != HT_SENTINEL && count != HS_SENTINEL) return false;
    const uint64_t* p = take(a, HT_TOTAL_BYTES);
    if (!p || p[HT_WORD_NBUCKETS] != HT_NBUCKETS) return false;
    place(a, p, K_VECTOR, HT_TOTAL_BYTES);
    return note_children(p, vector_kind(count), HT_TOTAL_BYTES / 8);
  }

  // The copy: every reference rewritten to where its object now lies.
  Value moved_value(Value v) {
    if (!is_heap_tag(v)) return v;
    uint64_t address = v & ~TAG_MASK;
    if (is_sym(v)) return symbols_.find(address)->second;
    return (reinterpret_cast<uint64_t>(block_) + target(address)) | tag_of(v);
  }
  uint64_t moved_chain(uint64_t word) {
    return word ? reinterpret_cast<uint64_t>(block_) + target(word) : 0;
  }

  void copy(const Obj& o) {
    uint64_t* p = reinterpret_cast<uint64_t*>(block_ + o.offset);
    memcpy(p, o.from, o.size);
    uint64_t kind = heap_kind(o.kind, p[0]);
    object_children(
        p, kind, o.size / 8, [&](Value& v) { v = moved_value(v); },
        [&](uint64_t& word) { word = moved_chain(word); });
    if (kind == HT_ENVNODE) nodes_.push_back(reinterpret_cast<EnvNode*>(p));
    if (kind == HT_CLOSURE) closures_.push_back(p);
    if (kind == HT_HASHTABLE || kind == HT_HASHSET) tables_.push_back(p);
  }

  // The checks made on the copy, where every reference has been checked
  // and leads to an object of the block or to one of the process's symbols.
  uint8_t& mark_of(const void* p) {
    return marks_[static_cast<uint64_t>(static_cast<const uint8_t*>(p) - block_) / 8];
  }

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
      if (!is_sym(car(p)) || ++steps > bytes_ / 16) return false;
    if (p != VAL_NIL && !is_sym(p)) return false;
    return form_ends(c[1]);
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
  std::vector<Obj> objects_;
  uint64_t bytes_ = 0;  // the block's size
  uint8_t* block_ = nullptr;
  std::vector<uint8_t> marks_;  // one byte per word of the block
  std::vector<EnvNode*> nodes_;
  std::vector<uint64_t*> closures_, tables_;
  std::unordered_map<uint64_t, Value> symbols_;  // by image address: the symbol here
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

// Memory for reading an image into, given back when it goes.
class Scratch {
 public:
  explicit Scratch(uint64_t length) : length_(length ? length : 1) {
    void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    at_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~Scratch() {
    if (at_) munmap(at_, length_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  uint8_t* at() const { return at_; }

 private:
  uint64_t length_;
  uint8_t* at_;
};

// Reads and checks the image and copies what its environment reaches into
// the heap; false, with the heap as it was, when anything fails.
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
  uint64_t total = 0;
  for (const RegionEntry& r : img.regions) total += round8(r.used);
  // What the image holds must fit in what the machine can still give.
  if (!heap_machine_can_give(total)) return false;
  Scratch scratch(total);
  if (!scratch.at()) return false;
  std::vector<Segment> segments;
  uint8_t* at = scratch.at();
  for (const RegionEntry& r : img.regions) {
    if (!read_exactly(fd, at, r.used)) return false;
    if (img.checked) sum.add(at, r.used);
    segments.push_back({r.base, r.used, at, {}, {}});
    at += round8(r.used);
  }
  if (img.checked && sum.digest() != img.header.checksum) return false;
  std::sort(segments.begin(), segments.end(),
            [](const Segment& a, const Segment& b) { return a.base < b.base; });
  HeapMark before = heap_mark_now();
  ImageCopy copy(segments);
  uint64_t env = img.env;
  if (!copy.run(env)) {
    heap_return_to(before);
    return false;
  }
  copy.register_symbols();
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
  // The regions before the image's are given back once nothing reaches
  // them (heap_give_back_unreached, at the next top-level form).
  if (env) heap_leave_older_regions();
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
