#pragma once
// The symbol table: one symbol object per name, found through 1024 hash
// buckets of chain nodes; sym_table lists every symbol in interning order.

#include <cstddef>
#include <cstdint>

#include "core/value.h"

inline constexpr int SYM_HASH_BITS = 10;
inline constexpr uint64_t SYM_HASH_SIZE = 1u << SYM_HASH_BITS;
inline constexpr uint64_t SYM_NAME_MAX = 255;  // a name's length fits one byte

// A chain node of a bucket.
struct SymChainNode {
  uint64_t* sym;       // payload address of the symbol object
  SymChainNode* next;  // next node of the bucket, null at the end
};

extern SymChainNode* sym_hash_buckets[SYM_HASH_SIZE];  // bucket heads
extern uint64_t** sym_table;  // symbol payload addresses in interning order (grows)
extern uint64_t sym_count;    // entries of sym_table in use

// The symbol for these bytes, made on first use. Names longer than 255
// bytes end the process with an error naming `who`.
Value intern_symbol(const char* name, uint64_t len, const char* who = "intern");
// True when a symbol of this name exists already; interns nothing.
bool symbol_interned(const char* name, uint64_t len);
// The symbol of this name, or 0 when there is none; interns nothing.
Value symbol_lookup(const char* name, uint64_t len);
// intern_symbol of a length-prefixed name (one length byte, then the bytes).
Value intern_static(const unsigned char* lp);
// Interns a C string literal.
inline Value intern_cstr(const char* s) { return intern_symbol(s, strlen(s)); }
// The symbols known by identity (core/special_forms.def): the special forms
// and the markers, interned once at start-up by init_special_forms. A slot of
// the full build only holds 0 in the other programs.
#define SPECIAL(slot, name, role, builds) extern Value slot;
#include "core/special_forms.def"
#undef SPECIAL

// The table of those symbols, in interning order.
struct SpecialSymbol {
  Value* slot;
  const char* name;
  bool form;       // a form the evaluator carries out, not a marker
  bool full_only;  // interned in the full build only
};
inline constexpr bool SPECIAL_FORM = true, SPECIAL_MARKER = false;  // the role column
inline constexpr bool SPECIAL_FULL = true, SPECIAL_ALL = false;     // the builds column
inline const SpecialSymbol special_symbols[] = {
#define SPECIAL(slot, name, role, builds) {&slot, name, SPECIAL_##role, SPECIAL_##builds},
#include "core/special_forms.def"
#undef SPECIAL
};

// The least and the greatest value of the form symbols, set when they are
// interned (until then none is a form): most heads lie outside at once.
extern Value form_symbols_low, form_symbols_high;

// True for the symbol of a special form (not a marker) of this build.
inline bool is_form_symbol(Value h) {
  if (h < form_symbols_low || h > form_symbols_high) return false;
  for (const SpecialSymbol& s : special_symbols)
    if (s.form && *s.slot != 0 && h == *s.slot) return true;
  return false;
}

// Enters an existing symbol object into the table, unless a symbol of the
// same name is already there (used for the symbols a resumed image brings).
// `node` is the storage of its chain node, outside the heap, which the
// caller keeps as long as the table holds it.
void symbol_register(uint64_t* sym, SymChainNode* node);
