#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace platform {

base::Result<FileLock, OsError> lock_file(const std::filesystem::path& path, LockWait wait) {
  File file = TRY(open_file(path, own_file_for_updating()));
  // flock locks belong to the open file description, so a second open in
  // this same process is refused too, just as another launcher is.
  const int operation = LOCK_EX | (wait == LockWait::kFailAtOnce ? LOCK_NB : 0);
  while (::flock(file.fd(), operation) != 0) {
    if (errno == EINTR) continue;
    return base::fail(OsError::last("locking " + path.string()));
  }
  return FileLock(std::move(file));
}

}  // namespace platform
