#pragma once

// The two questions the apply asks of the volume it writes to: does it take
// hard links, and how much room is left. Behind a seam so that a test can
// play a volume without hard links or one that is nearly full without
// needing a second file system.

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "platform/os_error.h"

namespace engine {

class VolumeOps {
 public:
  virtual ~VolumeOps() = default;
  // Creates `link` as a hard link to `target`.
  virtual base::Result<void, platform::OsError> hard_link(const std::filesystem::path& target,
                                                          const std::filesystem::path& link) = 0;
  // Bytes free for this user on the volume of `path`.
  virtual base::Result<std::uint64_t, platform::OsError> free_bytes(
      const std::filesystem::path& path) = 0;
};

// The real volume: link(2) and statvfs.
VolumeOps& system_volume();

}  // namespace engine
