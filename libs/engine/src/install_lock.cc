#include "engine/install_lock.h"

#include "platform/paths.h"

namespace engine {

base::Result<InstallLock, EngineError> lock_install(const std::filesystem::path& root) {
  if (auto made = platform::create_folders(root); !made) {
    return base::fail(io_error("creating", root, made.error()));
  }
  const std::filesystem::path path = root / "lock";
  auto lock = platform::lock_file(path, platform::LockWait::kFailAtOnce);
  if (!lock) {
    if (lock.error().is_would_block()) return base::fail(EngineError::busy());
    // The file is opened read-write, created when missing, never through a
    // link; its content is never written.
    const bool opening = lock.error().context.rfind("opening", 0) == 0;
    return base::fail(io_error(opening ? "opening" : "locking", path, lock.error()));
  }
  return InstallLock(std::move(*lock));
}

}  // namespace engine
