#pragma once
// The forget list: the tables outside the heap that remember heap addresses
// (the lookup index of hash tables, the notes of source lines and calls,
// the analysed closure bodies) forget what the heap gives back. Each adds
// itself once, at start-up; the collector's sweep, heap-restore and the
// give-back after an image resume call every entry through here, so none of
// them needs to know who keeps such a table.

// What one table does. Either member may be null.
struct ForgetEntry {
  // At the start of a sweep, while the mark bits tell what survives: forgets
  // every address whose block is not marked.
  void (*unmarked)();
  // Forgets every address in [lo, hi), memory given back.
  void (*range)(const void* lo, const void* hi);
};

// Adds `e` to the list; true, so that a table can add itself in the
// initialiser of a file-scope constant.
bool forget_list_add(ForgetEntry e);

// Calls every entry's unmarked, in the order they were added.
void forget_unmarked();
// Calls every entry's range on [lo, hi), in the order they were added.
void forget_range(const void* lo, const void* hi);
