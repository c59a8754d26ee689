#pragma once

// The install lock of a channel: an exclusive lock on the channel's `lock`
// file, held while an operation changes the install. Another launcher
// process sees it and gets Busy at once; nothing waits for it.

#include <filesystem>

#include "base/result.h"
#include "engine/error.h"
#include "platform/file_lock.h"

namespace engine {

class InstallLock {
 public:
  InstallLock() = default;
  explicit InstallLock(platform::FileLock lock) : lock_(std::move(lock)) {}
  InstallLock(InstallLock&&) = default;
  InstallLock& operator=(InstallLock&&) = default;

  bool held() const { return lock_.held(); }

 private:
  platform::FileLock lock_;
};

// Creates the channel root (Io "creating {}"), opens its `lock` file without
// following a link (Io "opening {}") and locks it without waiting: Busy when
// another holder has it, else Io "locking {}". Once it is held, a rollback
// that ended between its two pointer writes is finished (finish_exchange),
// so every holder finds both pointers naming whole builds.
base::Result<InstallLock, EngineError> lock_install(const std::filesystem::path& root);

}  // namespace engine
