#pragma once

// Exclusive advisory locks on a whole file (flock). A lock held by another
// open of the file, in this process or another, excludes this one. The lock
// lasts as long as the FileLock; destroying it closes the file and
// releases the lock.

#include <filesystem>

#include "base/result.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace platform {

enum class LockWait {
  FailAtOnce,  // another holder: EWOULDBLOCK (OsError::is_would_block)
  Wait,        // blocks until the lock is free
};

class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(File file) : file_(std::move(file)) {}
  FileLock(FileLock&&) = default;
  FileLock& operator=(FileLock&&) = default;

  bool held() const { return file_.is_open(); }
  const std::filesystem::path& path() const { return file_.path(); }
  // Releases the lock now.
  void release() { file_ = File(); }

 private:
  File file_;
};

// Opens `path` read-write with open_own_file, creating it empty when missing
// (never truncating; a link, FIFO, hard link or other user's file there is
// replaced, the latter only once its lock is free) and takes the exclusive lock.
// Contexts: "opening <path>", "locking <path>". The parent folder must exist.
base::Result<FileLock, OsError> lock_file(const std::filesystem::path& path, LockWait wait);

}  // namespace platform
