#pragma once
// Text portals: the global bindings to data written as a text of records
// behind a header line, and brought back by portal-resume.
//
// The file (version 2):
//
//   ;; vesker-portal v2
//   (object 0 (vector 1 (ref 0)))          one line per object met twice
//   (define self (ref 0))                  one line per binding in force
//   (define n 42)
//   (define l (quote (1 "two" three)))
//   ;; end 97 5be4f6c2a8d0e713             bytes before this line, checksum
//
// Every line is a datum the reader reads, but no line is evaluated: resuming
// reads the records and builds what they describe itself, so no binding the
// program has made (a variable named `list` or `vector`) takes part. A value
// is one of these expressions:
//
//   42  #t  #f  ()  "text"     itself (a string of at most 4080 bytes)
//   (quote DATUM)              the datum as read: data whose printed form reads back
//   (void)                     the void value
//   (symbol "name")            the symbol of that name (one the reader would split)
//   (string "piece" ...)       a string of the pieces joined
//   (list E ...)  (list* E ... TAIL)  (cons E E)  (vector E ...)
//   (table ENTRY ...)          a hash table; each entry is an expression of a pair
//   (set KEY ...)              a hash set
//   (ref N)                    the object of record N
//
// An object reachable from more than one place (two globals, a shared
// tail, a cycle) is written once as a record `(object N CONSTRUCTOR)` and
// named by `(ref N)` everywhere else, so it comes back as one object with
// all its aliases, and the file grows with the data, not with the paths
// through it. Structure nested too deep for one line is cut into records
// the same way. Resuming first makes every recorded object (empty, but of
// its kind and size), then fills them (tables last, once the keys of their
// recorded entries are in place), so records may name each other in any
// order. Table entries go straight to the bucket of their key, so two
// entries whose keys are `equal?` (pairs that hashed by address) both come
// back.
//
// The end line makes a cut or damaged file recognisable: resuming checks
// the end line, the checksum and the shape of every record, and changes
// nothing unless all of that holds. A file whose last line has the form of
// an end line is taken for a portal of this version whatever its first line
// says, so a damaged header turns no check off. The file is never held
// whole: a first reading checks it, a second builds the objects as their
// records are read (see portal_text_resume.cpp).
//
// Left out, as before: bindings of procedures, builtins, ports and the
// end-of-file object, and of data that holds one. Version 1 files (define
// forms loaded as source) are still resumed as they always were.
//
// This header holds what the writer (portal_text_save.cpp) and the resume
// (portal_text_resume.cpp) share: the header and end lines, the words that
// head records and expressions, and the limits both keep to.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/reader.h"

inline constexpr char s_portal_v1[] = ";; vesker-portal v1\n";
inline constexpr char s_portal_v2[] = ";; vesker-portal v2\n";
inline constexpr size_t PORTAL_V1_LEN = sizeof(s_portal_v1) - 1;
inline constexpr size_t PORTAL_HEADER_LEN = sizeof(s_portal_v2) - 1;
static_assert(PORTAL_V1_LEN == 20 && PORTAL_HEADER_LEN == 20);
inline constexpr char s_portal_end[] = ";; end ";
inline constexpr size_t END_PREFIX_LEN = sizeof(s_portal_end) - 1;

inline constexpr uint64_t LITERAL_MAX = READER_STRING_MAX;      // longest string literal read
inline constexpr uint64_t SYMBOL_READ_MAX = READER_SYMBOL_CUT;  // longest symbol token read
inline constexpr uint32_t INLINE_DEPTH_MAX = 200;  // nesting within one line; deeper is a record

// The words that head a line or an expression, each written after its
// opening parenthesis.
enum PortalWord {
  W_OBJECT, W_DEFINE, W_QUOTE, W_VOID, W_SYMBOL, W_STRING, W_LIST, W_LIST_STAR, W_CONS,
  W_VECTOR, W_TABLE, W_SET, W_REF, PORTAL_WORD_COUNT, W_NONE = -1
};
inline constexpr std::string_view portal_words[PORTAL_WORD_COUNT] = {
    "object", "define", "quote", "void",  "symbol", "string", "list",
    "list*",  "cons",   "vector", "table", "set",    "ref"};

// Lets go of the objects a resume in progress was building (nothing when
// none is); portal_abandon_save calls it.
void portal_resume_release();
