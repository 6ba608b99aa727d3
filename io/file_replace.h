#pragma once
// Replacing a file whole or not at all: the new contents go to a temporary
// file beside the target, every write is checked, the file is flushed to the
// disk and only then renamed over the target. Until the rename the old file
// is untouched; after any failure the temporary file is removed. The
// temporary files of the same target that processes no longer running left
// behind (a save killed half-way) are removed when the next replacement
// begins.
//
// A symbolic link stays a link: the file it names is replaced in that file's
// own directory. A target that is not a regular file (a device, a pipe) is
// written in place, since renaming would put a regular file where it was.
// A file that the process may not write is refused, as opening it would be.
// Under the rules of write-file, a file with several hard links is written in
// place too (so every name sees the new contents), and so is a file whose
// directory cannot take a new one. In place, the old contents are lost once
// the writing begins, and a failed write still reports failure.

#include <sys/stat.h>

#include <cstdint>

class FileReplace {
 public:
  FileReplace() = default;
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;
  ~FileReplace() { abandon(); }

  enum Rules {
    WHOLE,      // portals: replaced whole, or not at all
    WRITE_FILE  // write-file: in place where replacing would lose a link or fail
  };
  // Begins replacing the file `name` (a NUL-terminated path). False when it
  // cannot be written: its directory cannot take a new file (under WHOLE),
  // it may not be written, or it is a directory.
  bool begin(const char* name, Rules rules);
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
  bool open_temp(const struct stat* old);

  int fd_ = -1;
  bool ok_ = false;
  bool in_place_ = false;
  char target_[4096];  // the file that is replaced
  char temp_[4096];    // the temporary file beside it
};
