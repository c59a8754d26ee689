#include "engine/install_lock.h"

#include "engine/place.h"
#include "engine/pointer_exchange.h"

namespace engine {

base::Result<InstallLock, EngineError> lock_install(const std::filesystem::path& root) {
  // The channel's folder is the launcher's own: a link planted there is
  // replaced by a real folder, so the lock and all that follows it stay
  // inside the install.
  TRY_VOID(make_real_folder(root));
  const std::filesystem::path path = root / "lock";
  auto lock = platform::lock_file(path, platform::LockWait::FailAtOnce);
  if (!lock) {
    if (lock.error().is_would_block()) return base::fail(EngineError::busy());
    // The file is opened read-write, created when missing; whatever else
    // stands at its name is replaced. Its content is never written.
    const bool opening = lock.error().context.rfind("opening", 0) == 0;
    return base::fail(io_error(opening ? "opening" : "locking", path, lock.error()));
  }
  InstallLock held(std::move(*lock));
  // Every holder finds the pointers as a whole rollback leaves them.
  TRY_VOID(finish_exchange(root));
  return held;
}

}  // namespace engine
