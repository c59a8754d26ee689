#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// A lock file of another user that this user could remove: a launcher of
// that user may be holding it, and removing the file would let two
// launchers lock two different files. Such a file is replaced only once no
// one holds its lock: taking the lock on it fails at once or waits, as the
// caller asked.
base::Result<void, OsError> wait_for_another_users_holder(const std::filesystem::path& path,
                                                          int operation) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid == ::geteuid()) {
    return {};
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {};
  while (::flock(fd.get(), operation) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return base::fail(OsError::last("locking " + path.string()));
    return {};
  }
  return {};
}

}  // namespace

base::Result<FileLock, OsError> lock_file(const std::filesystem::path& path, LockWait wait) {
  // flock locks belong to the open file description, so a second open in
  // this same process is refused too, just as another launcher is.
  const int operation = LOCK_EX | (wait == LockWait::FailAtOnce ? LOCK_NB : 0);
  TRY_VOID(wait_for_another_users_holder(path, operation));
  File file = TRY(open_own_file(path));
  while (::flock(file.fd(), operation) != 0) {
    if (errno == EINTR) continue;
    return base::fail(OsError::last("locking " + path.string()));
  }
  return FileLock(std::move(file));
}

}  // namespace platform
