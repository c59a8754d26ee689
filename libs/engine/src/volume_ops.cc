/*
 * Forwards hard links and free-space queries straight to the platform layer, passing its results
 * and errors through unchanged. Callers share one object, created on first use and reached through
 * the interface, so a test volume can take its place.
 */
#include "engine/volume_ops.h"

#include "platform/paths.h"
#include "platform/volume.h"

namespace engine {

namespace {

class SystemVolume final : public VolumeOps {
 public:
  base::Result<void, platform::OsError> hard_link(const std::filesystem::path& target,
                                                  const std::filesystem::path& link) override {
    return platform::hard_link(target, link);
  }
  base::Result<std::uint64_t, platform::OsError> free_bytes(
      const std::filesystem::path& path) override {
    return platform::free_bytes_for_user(path);
  }
};

}  // namespace

VolumeOps& system_volume() {
  // Stateless, so one shared instance is safe from any thread.
  static SystemVolume volume;
  return volume;
}

}  // namespace engine
