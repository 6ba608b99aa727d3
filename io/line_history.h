#pragma once
// The line editor's history: the entries typed at the prompt, oldest first,
// kept in memory and in a file. An entry is one datum as typed, so it may
// hold several lines; in the file it is one line, its inner line breaks
// written as carriage returns (a byte no typed line holds, and whitespace to
// the reader), so that a file written by an editor that knows only one-line
// entries reads as before.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int LINE_HISTORY_MAX = 1000;  // entries kept, in memory and in the file
inline constexpr int64_t LINE_HISTORY_READ_MAX = int64_t{1} << 20;  // tail of the file read

// The entries, oldest first (inner line breaks as newlines). The editor
// may change them while it shows them; only history_add and history_extend
// write to the file.
extern std::vector<std::string> history;

// Takes the history from the file at `path` (its last LINE_HISTORY_MAX
// entries; a file that is not a regular readable file is passed over) and
// appends every later entry to it. A null path keeps the history in memory.
void history_open(const char* path);
// Adds an entry, unless it is blank or the same as the newest one; true
// when the newest entry is now this text, so that later lines may extend it.
bool history_add(const std::string& entry);
// Adds one more line to the newest entry, in memory and in the file.
void history_extend(const std::string& line);
