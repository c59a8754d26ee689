#include "engine/rollback.h"

#include "engine/current_executable.h"
#include "engine/install_lock.h"
#include "engine/installed_build.h"
#include "engine/layout.h"
#include "engine/pointer_exchange.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "engine/verify_files.h"

namespace engine {

base::Result<std::uint64_t, EngineError> roll_back(const EngineConfig& config,
                                                   std::string_view channel, JobContext& job) {
  const std::filesystem::path root = channel_root(config.install_dir, channel);
  const InstallLock lock = TRY(lock_install(root));
  const std::optional<std::uint64_t> current = TRY(read_pointer(root, Pointer::Current));
  const std::optional<std::uint64_t> previous = TRY(read_pointer(root, Pointer::Previous));
  if (!previous || previous == current) return base::fail(EngineError::no_previous());
  const std::optional<InstalledBuild> build = TRY(load_build(config, root, *previous));
  if (!build) return base::fail(EngineError::no_previous());
  TRY_VOID(check_min_launcher(config, build->manifest));

  ProgressTracker tracker =
      make_tracker(job.progress, ProgressPhase::Verifying, build->manifest.total_size,
                   job.clock != nullptr ? *job.clock : platform::system_clock());
  // On the hashing threads; the first damaged file in manifest order ends
  // it, as one pass in that order would.
  const manifest::FileTable& files = build->manifest.files;
  std::uint64_t hashed = 0;
  const std::vector<std::size_t> damaged = TRY(verify_files(
      files.size(),
      [&](std::size_t i) {
        return FileCheck{build->build_dir / files.path(i), files.size_of(i), files.digest(i)};
      },
      job.cancel, [&](std::uint64_t n) { add_and_tick(hashed, tracker, n); }, OnMismatch::Stop));
  if (!damaged.empty()) {
    return base::fail(EngineError::hash_mismatch(std::string(files.path(damaged[0]))));
  }
  set_phase(tracker, ProgressPhase::Switching, 1);
  // Not `previous` first and `current` after it: an end between the two
  // would lose the player's request and leave this build named by nothing
  // (pointer_exchange.h).
  TRY_VOID(exchange_pointers(root, current, *previous, job.stop_at));
  note_current_executable(root, *previous, build->manifest.exe);
  set_phase(tracker, ProgressPhase::Finished, 1);
  return *previous;
}

}  // namespace engine
