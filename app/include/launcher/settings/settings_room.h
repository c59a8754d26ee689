#pragma once

// The player's settings as the launcher uses them, and the download cap
// that one of them sets.

#include <cstdint>
#include <memory>

#include "launcher/settings/settings.h"
#include "platform/locked.h"

namespace engine {
class BandwidthLimiter;
}

namespace launcher {

struct SettingsRoom {
  SettingsRoom(LauncherSettings settings_in, std::shared_ptr<engine::BandwidthLimiter> limiter_in)
      : settings(std::move(settings_in)), limiter(std::move(limiter_in)) {}

  // The settings commands hold this lock through the save of launcher.json.
  platform::Locked<LauncherSettings> settings;
  // Every download of the engine and of the launcher's own update; it locks
  // inside.
  const std::shared_ptr<engine::BandwidthLimiter> limiter;
};

// The shared download cap.
std::shared_ptr<engine::BandwidthLimiter> make_limiter(std::uint64_t cap);
// Downloads under way follow the new cap at once.
void set_download_cap(SettingsRoom& room, std::uint64_t cap);

}  // namespace launcher
