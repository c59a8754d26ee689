#include "engine/rollback.h"

#include "engine/install_lock.h"
#include "engine/installed_build.h"
#include "engine/layout.h"
#include "engine/saved_manifest.h"
#include "engine/state_files.h"
#include "engine/verify_file.h"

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
  std::uint64_t hashed = 0;
  for (const manifest::FileEntry& file : build->manifest.files) {
    const bool intact =
        TRY(verify_file(build->build_dir / file.path, file.size, file.sha256, job.cancel,
                        [&](std::uint64_t n) { add_and_tick(hashed, tracker, n); }));
    if (!intact) return base::fail(EngineError::hash_mismatch(file.path));
  }
  set_phase(tracker, ProgressPhase::Switching, 1);
  TRY_VOID(write_previous(root, current));
  TRY_VOID(switch_current(root, *previous, job.stop_at));
  set_phase(tracker, ProgressPhase::Finished, 1);
  return *previous;
}

}  // namespace engine
