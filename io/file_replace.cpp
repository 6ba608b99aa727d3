// Replacing a file whole or not at all (see the header).
#include "io/file_replace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "io/write_fully.h"

static constexpr mode_t NEW_FILE_MODE = 0644;
static constexpr size_t TEMP_STEM_MAX = 200;  // bytes of the target's name kept in the temp name

// The directory part of a path ("." for a bare name), into `dir`.
static void directory_of(const char* path, char (&dir)[4096]) {
  const char* slash = strrchr(path, '/');
  if (!slash) {
    strcpy(dir, ".");
    return;
  }
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  memcpy(dir, path, n);
  dir[n] = 0;
}

// The part of a target's file name that its temporary files begin with,
// before ".tmp-PID-N": the name after the last slash, at most TEMP_STEM_MAX
// bytes of it.
static void temp_stem(const char* target, size_t& stem_at, size_t& stem_len) {
  const char* slash = strrchr(target, '/');
  stem_at = slash ? static_cast<size_t>(slash - target) + 1 : 0;
  stem_len = strlen(target + stem_at);
  if (stem_len > TEMP_STEM_MAX) stem_len = TEMP_STEM_MAX;
}

// The process number of a temporary file's name that follows the stem
// (".tmp-PID-N", nothing after), or 0 when the name has another form.
static pid_t temp_owner(const char* rest) {
  if (strncmp(rest, ".tmp-", 5) != 0) return 0;
  const char* p = rest + 5;
  long long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++) {
    if (digits == 10) return 0;
    pid = pid * 10 + (*p - '0');
  }
  if (digits == 0 || *p++ != '-' || pid <= 0 || pid > INT_MAX) return 0;
  if (*p < '0' || *p > '9') return 0;
  while (*p >= '0' && *p <= '9') p++;
  return *p ? 0 : static_cast<pid_t>(pid);
}

// Removes the temporary files of this target that processes no longer
// running left behind (a save cut off half-way, the process killed). A file
// of a process that still runs, or of this one, may be a save in progress
// and stays.
static void remove_stale_temps(const char* target) {
  char dir[4096];
  directory_of(target, dir);
  size_t stem_at, stem_len;
  temp_stem(target, stem_at, stem_len);
  const char* stem = target + stem_at;
  DIR* d = opendir(dir);
  if (!d) return;
  pid_t self = getpid();
  while (const dirent* e = readdir(d)) {
    if (strncmp(e->d_name, stem, stem_len) != 0) continue;
    pid_t owner = temp_owner(e->d_name + stem_len);
    if (owner == 0 || owner == self) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

bool FileReplace::begin(const char* name, Rules rules) {
  abandon();
  ok_ = false;
  in_place_ = false;
  if (strlen(name) >= sizeof(target_)) return false;
  strcpy(target_, name);
  struct stat st;
  bool exists = lstat(name, &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // The file the link names, in its own directory; a link that names
    // nothing yet is written through, which creates that file.
    char resolved[PATH_MAX];
    if (realpath(name, resolved) && strlen(resolved) < sizeof(target_)) {
      strcpy(target_, resolved);
      exists = lstat(target_, &st) == 0;
    } else {
      in_place_ = true;
      exists = false;
    }
  }
  if (exists && (S_ISDIR(st.st_mode) || access(target_, W_OK) != 0)) return false;
  remove_stale_temps(target_);
  if (exists && (!S_ISREG(st.st_mode) || (rules == WRITE_FILE && st.st_nlink > 1)))
    in_place_ = true;
  if (!in_place_ && !open_temp(exists ? &st : nullptr)) {
    if (!(exists && rules == WRITE_FILE)) return false;
    in_place_ = true;
  }
  if (in_place_) {
    fd_ = open(target_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE);
    ok_ = fd_ >= 0;
    return ok_;
  }
  ok_ = true;
  return true;
}

// Makes the temporary file beside the target; it takes the old file's
// permissions (and owner, where the process may give it).
bool FileReplace::open_temp(const struct stat* old) {
  size_t stem_at, stem_len;
  temp_stem(target_, stem_at, stem_len);
  static unsigned counter;
  for (int attempt = 0; attempt < 100; attempt++) {
    int n = snprintf(temp_, sizeof(temp_), "%.*s%.*s.tmp-%ld-%u", static_cast<int>(stem_at),
                     target_, static_cast<int>(stem_len), target_ + stem_at,
                     static_cast<long>(getpid()), counter++);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(temp_)) return false;
    fd_ = open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
    if (fd_ >= 0) break;
    if (errno != EEXIST) return false;
  }
  if (fd_ < 0) return false;
  if (old) {
    if (fchown(fd_, old->st_uid, old->st_gid) != 0) {
      // Not permitted: the file stays the process's own.
    }
    fchmod(fd_, old->st_mode & 07777);
  }
  return true;
}

bool FileReplace::write(const void* bytes, uint64_t len) {
  if (fd_ < 0 || !ok_) return false;
  if (!write_fully(fd_, bytes, len, OnInterrupt::RETRY)) ok_ = false;
  return ok_;
}

bool FileReplace::commit() {
  if (fd_ < 0) return false;
  if (in_place_) {
    // A device or a pipe may not flush; that is no failure of the write.
    bool ok = ok_;
    if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) ok = false;
    if (close(fd_) != 0) ok = false;
    fd_ = -1;
    return ok;
  }
  bool ok = ok_ && fsync(fd_) == 0;
  if (close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok && rename(temp_, target_) == 0) {
    // The rename itself is made lasting by flushing the directory.
    char dir[4096];
    directory_of(target_, dir);
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
    return true;
  }
  unlink(temp_);
  return false;
}

void FileReplace::abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  if (!in_place_) unlink(temp_);
}
