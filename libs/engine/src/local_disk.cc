/*
 * Refuses a path that is relative or names a network share, then judges the drive of the nearest
 * ancestor that resolves, since the path itself may not exist yet.
 */
#include "engine/local_disk.h"

#include <string>

#include "platform/paths.h"
#include "platform/text.h"
#include "platform/volume.h"

namespace engine {

bool is_unc_path(std::string_view text) {
  std::string slashed(text);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (slashed.size() < 2 || slashed.compare(0, 2, "//") != 0) return false;
  if (slashed.compare(0, 4, "//?/") == 0) {
    if (slashed.size() < 6) return true;
    // In //?/C:/x index 5 is the colon, so it is a drive; in //?/UNC/host it is N, so it counts as
    // a share.
    return slashed[5] != ':';
  }
  return true;
}

base::Result<void, EngineError> check_local_disk(const std::filesystem::path& path) {
  const std::string text = platform::utf8_lossy(path.string());
  auto refuse = [&] { return base::fail(EngineError::not_local_disk(path.string())); };
  if (!path.is_absolute()) return refuse();
  if (is_unc_path(text)) return refuse();
  std::filesystem::path probe = path;
  while (true) {
    auto canonical = platform::canonical_path(probe);
    if (canonical) {
      // Tested again once resolved, because a link with a local name can lead to a share.
      if (is_unc_path(platform::utf8_lossy(canonical->string()))) return refuse();
      auto type = platform::drive_type_of(*canonical);
      if (!type) return refuse();
      if (*type != platform::DriveType::Fixed && *type != platform::DriveType::Removable) {
        return refuse();
      }
      return {};
    }
    const std::filesystem::path parent = probe.parent_path();
    // Reached when nothing up to the root resolved: the path passes with no drive looked at.
    if (parent.empty() || parent == probe) return {};
    probe = parent;
  }
}

}  // namespace engine
