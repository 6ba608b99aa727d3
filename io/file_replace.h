#pragma once
// Replacing a file whole or not at all: the new contents go to a temporary
// file beside the target, every write is checked, the file is flushed to the
// disk and only then renamed over the target. Until the rename the old file
// is untouched; after any failure the temporary file is removed.
//
// A symbolic link stays a link: the file it names is replaced in that file's
// own directory. A target that is not a regular file (a device, a pipe) is
// written in place, since renaming would put a regular file where it was;
// so is a file with several hard links when the caller asks to keep them.
// In place, the old contents are lost once the writing begins, and a failed
// write still reports failure.

#include <cstdint>

class FileReplace {
 public:
  FileReplace() = default;
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;
  ~FileReplace() { abandon(); }

  // Begins replacing the file `name` (a NUL-terminated path). False when it
  // cannot be written: its directory cannot take a new file, or it is a
  // directory. `keep_links`: a file with several hard links is written in
  // place instead of being replaced.
  bool begin(const char* name, bool keep_links);
  // Appends bytes; false (and false from then on) once a write fails.
  bool write(const void* bytes, uint64_t len);
  // Flushes, closes and puts the new file in place. False when any step (or
  // any earlier write) failed; the target then holds its old contents, unless
  // it was being written in place.
  bool commit();
  // Gives up: the temporary file is removed. Nothing when none is open.
  void abandon();
  // True between begin and commit or abandon.
  bool active() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  bool in_place_ = false;
  char target_[4096];  // the file that is replaced
  char temp_[4096];    // the temporary file beside it
};
