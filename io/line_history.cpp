// The history: entries in memory and their file, one entry a line.
#include "io/line_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "io/file_replace.h"
#include "io/write_fully.h"

std::vector<std::string> history;
static std::string history_path;  // empty: nothing written

static constexpr char HISTORY_LINE_BREAK = '\r';  // an entry's inner line break, in the file

// The file line of an entry, and back.
static std::string encode_entry(const std::string& entry) {
  std::string s = entry;
  for (char& c : s)
    if (c == '\n') c = HISTORY_LINE_BREAK;
  return s + "\n";
}

static std::string decode_entry(const std::string& text, size_t from, size_t len) {
  std::string s(text, from, len);
  for (char& c : s)
    if (c == HISTORY_LINE_BREAK) c = '\n';
  return s;
}

// The history file opened with `flags`, or -1; a file that is not a regular
// file is not written to.
static int open_regular(int flags) {
  int fd = open(history_path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

static bool write_all(int fd, const std::string& s) {
  return write_fully(fd, s.data(), s.size(), OnInterrupt::STOP);
}

static void append_file(const std::string& entry) {
  if (history_path.empty()) return;
  int fd = open_regular(O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return;
  write_all(fd, encode_entry(entry));
  close(fd);
}

// Rewrites the file with the entries kept, replaced whole or not at all. A
// file that is no longer a regular one (a pipe put in its place) is left
// alone, as replacing would write to it in place.
static void rewrite_file() {
  struct stat st;
  if (stat(history_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string text;
  for (const std::string& e : history) text += encode_entry(e);
  FileReplace file;
  if (file.begin(history_path.c_str(), FileReplace::WHOLE) && file.write(text.data(), text.size()))
    file.commit();
}

void history_open(const char* path) {
  history.clear();
  history_path.clear();
  if (!path) return;
  history_path = path;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    history_path.clear();  // a directory or a device is not ours to append to
    return;
  }
  int64_t size = st.st_size;
  int64_t start = size > LINE_HISTORY_READ_MAX ? size - LINE_HISTORY_READ_MAX : 0;
  std::string text(static_cast<size_t>(size - start), '\0');
  ssize_t got = pread(fd, text.data(), text.size(), start);
  close(fd);
  if (got < 0) return;
  text.resize(static_cast<size_t>(got));
  size_t p = 0;
  if (start > 0) {  // the first line read may be the tail of a longer one
    size_t nl = text.find('\n');
    p = nl == std::string::npos ? text.size() : nl + 1;
  }
  size_t lines = 0;
  while (p < text.size()) {
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos) nl = text.size();
    if (nl > p) history.push_back(decode_entry(text, p, nl - p));
    lines++;
    p = nl + 1;
  }
  if (history.size() > LINE_HISTORY_MAX)
    history.erase(history.begin(), history.end() - LINE_HISTORY_MAX);
  if (start > 0 || lines > LINE_HISTORY_MAX) rewrite_file();
}

bool history_add(const std::string& entry) {
  size_t i = entry.find_first_not_of(" \t\n");
  if (i == std::string::npos) return false;
  if (!history.empty() && history.back() == entry) return true;
  history.push_back(entry);
  if (history.size() > LINE_HISTORY_MAX) history.erase(history.begin());
  append_file(entry);
  return true;
}

// The file ends with the line of the newest entry as it was: that line is
// replaced by the line of the entry as it is now. When the file ends
// otherwise (another session appended to it meanwhile), the entry is
// appended as a line of its own.
void history_extend(const std::string& line) {
  if (history.empty()) return;
  std::string before = encode_entry(history.back());
  history.back() += "\n" + line;
  if (history_path.empty()) return;
  int fd = open_regular(O_RDWR | O_APPEND | O_CREAT);
  if (fd < 0) return;
  struct stat st;
  int64_t size = fstat(fd, &st) == 0 ? st.st_size : 0;
  int64_t tail = static_cast<int64_t>(before.size());
  bool ends_with_entry = false;
  if (size >= tail) {
    std::string found(before.size(), '\0');
    ends_with_entry = pread(fd, found.data(), found.size(), size - tail) == tail && found == before;
  }
  if (!ends_with_entry || ftruncate(fd, size - tail) == 0)
    write_all(fd, encode_entry(history.back()));
  close(fd);
}
