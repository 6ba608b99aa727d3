#pragma once
// The value word: tags, immediate encodings, object kinds, and the one-line
// accessors that every other unit uses to read and build values.

#include <cstdint>
#include <cstring>
#include <type_traits>


using Value = uint64_t;  // low three bits: tag; the rest: payload
static_assert(sizeof(Value) == 8 && std::is_trivial_v<Value>);

// Tags.
inline constexpr uint64_t TAG_MASK = 7;
inline constexpr uint64_t TAG_INT = 0;
inline constexpr uint64_t TAG_PAIR = 1;
inline constexpr uint64_t TAG_SYM = 2;
inline constexpr uint64_t TAG_CLOSURE = 3;
inline constexpr uint64_t TAG_BUILTIN = 4;
inline constexpr uint64_t TAG_SPECIAL = 5;
inline constexpr uint64_t TAG_STRING = 6;
inline constexpr uint64_t TAG_VECTOR = 7;  // vectors, hash tables, hash sets

// Special constants.
inline constexpr uint64_t SPECIAL_NIL = 0;
inline constexpr uint64_t SPECIAL_TRUE = 1;
inline constexpr uint64_t SPECIAL_FALSE = 2;
inline constexpr uint64_t SPECIAL_VOID = 3;
inline constexpr uint64_t SPECIAL_EOF = 4;           // the end-of-file object
inline constexpr uint64_t PORT_SPECIAL_BASE = 1000;  // port payload = fd + this
inline constexpr Value VAL_NIL = (SPECIAL_NIL << 3) | TAG_SPECIAL;
inline constexpr Value VAL_TRUE = (SPECIAL_TRUE << 3) | TAG_SPECIAL;
inline constexpr Value VAL_FALSE = (SPECIAL_FALSE << 3) | TAG_SPECIAL;
inline constexpr Value VAL_VOID = (SPECIAL_VOID << 3) | TAG_SPECIAL;
inline constexpr Value VAL_EOF = (SPECIAL_EOF << 3) | TAG_SPECIAL;
static_assert(VAL_NIL == 5 && VAL_TRUE == 0x0d && VAL_FALSE == 0x15 && VAL_VOID == 0x1d);

// Object kinds, stored in bits 8 to 15 of the header word (collector builds).
inline constexpr uint64_t HT_FREE = 0;
inline constexpr uint64_t HT_PAIR = 1;
inline constexpr uint64_t HT_CLOSURE = 2;
inline constexpr uint64_t HT_STRING = 3;
inline constexpr uint64_t HT_SYMBOL = 4;
inline constexpr uint64_t HT_VECTOR = 5;
inline constexpr uint64_t HT_HASHTABLE = 6;
inline constexpr uint64_t HT_HASHSET = 7;
inline constexpr uint64_t HT_ENVNODE = 8;
inline constexpr uint64_t HT_CHAINNODE = 9;
inline constexpr uint64_t HT_PADDING = 10;
inline constexpr uint64_t HT_ERROR = 11;
inline constexpr uint64_t HT_STRPORT = 12;

// First payload word of the kinds that share TAG_VECTOR with vectors.
inline constexpr int64_t HT_SENTINEL = -1;
inline constexpr int64_t HS_SENTINEL = -2;
inline constexpr int64_t ERR_SENTINEL = -3;
inline constexpr int64_t SP_SENTINEL = -4;

// The payload of an error object (what a caught error hands its handler):
// sentinel, message string, list of irritants.
inline constexpr uint64_t ERR_WORD_MESSAGE = 1;
inline constexpr uint64_t ERR_WORD_IRRITANTS = 2;
inline constexpr uint64_t ERR_TOTAL_BYTES = 24;

// The payload of a string port: sentinel, state, text, length, position.
// The text is the string an input port reads, or the string an output port
// gathers its bytes in (its length word is its room); the length counts the
// bytes of the text in use.
inline constexpr uint64_t SP_WORD_STATE = 1;   // SP_INPUT, SP_OUTPUT or SP_CLOSED, plain
inline constexpr uint64_t SP_WORD_TEXT = 2;    // a string; () once closed
inline constexpr uint64_t SP_WORD_LENGTH = 3;  // bytes of the text in use, plain
inline constexpr uint64_t SP_WORD_POS = 4;     // input: the next byte to read, plain
inline constexpr uint64_t SP_TOTAL_BYTES = 40;
inline constexpr uint64_t SP_CLOSED = 0;
inline constexpr uint64_t SP_INPUT = 1;
inline constexpr uint64_t SP_OUTPUT = 2;

// The payload of a hash table or hash set: sentinel, count, bucket count,
// then the bucket heads, each an ordinary list.
inline constexpr uint64_t HT_NBUCKETS = 64;                  // buckets, fixed for life
inline constexpr uint64_t HT_BUCKET_MASK = HT_NBUCKETS - 1;  // hash AND this = bucket
inline constexpr uint64_t HT_WORD_COUNT = 1;                 // entries or keys, a plain integer
inline constexpr uint64_t HT_WORD_NBUCKETS = 2;              // HT_NBUCKETS, a plain integer
inline constexpr uint64_t HT_HEADER_BYTES = 24;              // bytes before bucket 0
inline constexpr uint64_t HT_WORD_BUCKET0 = HT_HEADER_BYTES / 8;
inline constexpr uint64_t HT_TOTAL_BYTES = HT_HEADER_BYTES + 8 * HT_NBUCKETS;  // 536
static_assert(HT_TOTAL_BYTES == 536);

// Binding node of an environment chain or of the macro list.
struct EnvNode {
  Value sym;      // the bound symbol
  Value val;      // its value
  EnvNode* next;  // next (older) node, null at the end
};
static_assert(sizeof(EnvNode) == 24);

// Tag tests and untagging.
constexpr uint64_t tag_of(Value v) { return v & TAG_MASK; }
constexpr bool is_int(Value v) { return tag_of(v) == TAG_INT; }
constexpr bool is_pair(Value v) { return tag_of(v) == TAG_PAIR; }
constexpr bool is_sym(Value v) { return tag_of(v) == TAG_SYM; }
constexpr bool is_closure(Value v) { return tag_of(v) == TAG_CLOSURE; }
constexpr bool is_builtin(Value v) { return tag_of(v) == TAG_BUILTIN; }
constexpr bool is_special(Value v) { return tag_of(v) == TAG_SPECIAL; }
constexpr bool is_string(Value v) { return tag_of(v) == TAG_STRING; }
constexpr bool is_tagged_vector(Value v) { return tag_of(v) == TAG_VECTOR; }
constexpr bool is_procedure(Value v) { return is_closure(v) || is_builtin(v); }
constexpr bool is_truthy(Value v) { return v != VAL_FALSE && v != VAL_NIL; }
constexpr Value make_bool(bool b) { return b ? VAL_TRUE : VAL_FALSE; }
constexpr bool is_heap_tag(Value v) {
  return v & TAG_MASK && tag_of(v) != TAG_BUILTIN && tag_of(v) != TAG_SPECIAL;
}
inline uint64_t* untag(Value v) { return reinterpret_cast<uint64_t*>(v & ~TAG_MASK); }
inline Value tag_ptr(const void* p, uint64_t tag) { return reinterpret_cast<uint64_t>(p) | tag; }

// Fixnums: the integer shifted left by 3; the top three bits are lost.
constexpr Value make_int(int64_t n) { return static_cast<uint64_t>(n) << 3; }
constexpr int64_t int_of(Value v) { return static_cast<int64_t>(v) >> 3; }

// Builtins and specials.
constexpr Value make_builtin(uint64_t n) { return (n << 3) | TAG_BUILTIN; }
constexpr uint64_t builtin_number(Value v) { return v >> 3; }
constexpr uint64_t special_payload(Value v) { return v >> 3; }

// Pairs.
inline Value car(Value p) { return untag(p)[0]; }
inline Value cdr(Value p) { return untag(p)[1]; }
inline void set_car(Value p, Value x) { untag(p)[0] = x; }
inline void set_cdr(Value p, Value x) { untag(p)[1] = x; }
// The same for a value already known to be a pair: the words are read at the
// tagged address less the tag, which a load folds in, so a walk along a list
// spends no instruction on untagging.
inline Value pair_car(Value p) { return reinterpret_cast<const Value*>(p - TAG_PAIR)[0]; }
inline Value pair_cdr(Value p) { return reinterpret_cast<const Value*>(p - TAG_PAIR)[1]; }

// Closures: parameters, body, captured environment.
inline Value closure_params(Value c) { return untag(c)[0]; }
inline Value closure_body(Value c) { return untag(c)[1]; }
inline EnvNode* closure_env(Value c) { return reinterpret_cast<EnvNode*>(untag(c)[2]); }
inline void set_closure_env(Value c, EnvNode* e) { untag(c)[2] = reinterpret_cast<uint64_t>(e); }

// Strings: a length word, then the bytes.
inline uint64_t str_len(Value s) { return untag(s)[0]; }
inline char* str_bytes(Value s) { return reinterpret_cast<char*>(untag(s) + 1); }
// Shortens a string made with room for more bytes than arrived; the object
// keeps its room.
inline void set_str_len(Value s, uint64_t len) { untag(s)[0] = len; }
inline bool is_char(Value v) { return is_string(v) && str_len(v) == 1; }

// Symbols: a length byte, then the name.
inline uint64_t sym_len(Value s) { return *reinterpret_cast<uint8_t*>(untag(s)); }
inline const char* sym_name(Value s) { return reinterpret_cast<const char*>(untag(s)) + 1; }

// Objects of TAG_VECTOR: word 0 is a vector's count or a table's sentinel.
inline int64_t vec_word0(Value v) { return static_cast<int64_t>(untag(v)[0]); }
inline bool is_vector(Value v) { return is_tagged_vector(v) && vec_word0(v) >= 0; }
inline bool is_hash_table(Value v) { return is_tagged_vector(v) && vec_word0(v) == HT_SENTINEL; }
inline bool is_hash_set(Value v) { return is_tagged_vector(v) && vec_word0(v) == HS_SENTINEL; }
inline bool is_error_object(Value v) { return is_tagged_vector(v) && vec_word0(v) == ERR_SENTINEL; }
inline Value error_message(Value e) { return untag(e)[ERR_WORD_MESSAGE]; }
inline Value error_irritants(Value e) { return untag(e)[ERR_WORD_IRRITANTS]; }
inline bool is_string_port(Value v) { return is_tagged_vector(v) && vec_word0(v) == SP_SENTINEL; }
inline uint64_t& string_port_word(Value p, uint64_t word) { return untag(p)[word]; }
inline uint64_t vec_count(Value v) { return untag(v)[0]; }
inline Value* vec_items(Value v) { return reinterpret_cast<Value*>(untag(v) + 1); }

// Ports on descriptors: specials whose payload is a descriptor plus
// PORT_SPECIAL_BASE. String ports are objects of TAG_VECTOR (above).
constexpr Value encode_port(int fd) {
  return ((static_cast<uint64_t>(fd) + PORT_SPECIAL_BASE) << 3) | TAG_SPECIAL;
}
// The descriptor of a port on one; -1 for a string port and any other value.
constexpr int decode_port(Value v) {
  return is_special(v) && special_payload(v) >= PORT_SPECIAL_BASE
             ? static_cast<int>(special_payload(v) - PORT_SPECIAL_BASE)
             : -1;
}
inline bool is_port(Value v) { return decode_port(v) >= 0 || is_string_port(v); }

// The references an object holds, as every walk of the object graph follows
// them: `value(v)` for each value word, `chain(address)` for the untagged link
// to a chain of binding nodes (a closure's captured environment, a binding
// node's next node). `kind` is the object's kind; at most `words` payload
// words are read (the block's size where a header records it). Strings,
// symbols, chain nodes and free blocks hold none. Through a pointer to
// mutable words the callbacks may take each word by reference and rewrite it.
template <class Word, class OnValue, class OnChain>
inline void object_children(Word* p, uint64_t kind, uint64_t words, OnValue&& value,
                            OnChain&& chain) {
  switch (kind) {
    case HT_PAIR:
      if (words < 2) return;
      value(p[0]);
      value(p[1]);
      return;
    case HT_CLOSURE:
    case HT_ENVNODE:
      if (words < 3) return;
      value(p[0]);
      value(p[1]);
      chain(p[2]);
      return;
    case HT_VECTOR: {
      if (words < 1) return;
      uint64_t n = p[0] < words - 1 ? p[0] : words - 1;
      for (uint64_t i = 1; i <= n; i++) value(p[i]);
      return;
    }
    case HT_HASHTABLE:
    case HT_HASHSET: {
      if (words < HT_WORD_BUCKET0) return;
      uint64_t room = words - HT_WORD_BUCKET0;
      uint64_t n = p[HT_WORD_NBUCKETS] < room ? p[HT_WORD_NBUCKETS] : room;
      for (uint64_t i = 0; i < n; i++) value(p[HT_WORD_BUCKET0 + i]);
      return;
    }
    case HT_ERROR:
      if (words < 3) return;
      value(p[ERR_WORD_MESSAGE]);
      value(p[ERR_WORD_IRRITANTS]);
      return;
    case HT_STRPORT:
      if (words <= SP_WORD_TEXT) return;
      value(p[SP_WORD_TEXT]);
      return;
    default:
      return;
  }
}

// The kind of an object of TAG_VECTOR, told by its first word.
inline uint64_t vector_kind(int64_t word0) {
  return word0 >= 0              ? HT_VECTOR
         : word0 == HT_SENTINEL  ? HT_HASHTABLE
         : word0 == HS_SENTINEL  ? HT_HASHSET
         : word0 == ERR_SENTINEL ? HT_ERROR
         : word0 == SP_SENTINEL  ? HT_STRPORT
                                 : HT_FREE;
}

// The kind of the object a heap value refers to, told by its tag and, for
// TAG_VECTOR, its first word: for walks where no header records it.
inline uint64_t object_kind_of(Value v) {
  switch (tag_of(v)) {
    case TAG_PAIR:
      return HT_PAIR;
    case TAG_SYM:
      return HT_SYMBOL;
    case TAG_CLOSURE:
      return HT_CLOSURE;
    case TAG_STRING:
      return HT_STRING;
    case TAG_VECTOR:
      return vector_kind(vec_word0(v));
    default:
      return HT_FREE;
  }
}
