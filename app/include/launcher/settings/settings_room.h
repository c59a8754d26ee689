#pragma once

// The player's settings as the launcher uses them, and the download cap
// that one of them sets.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "launcher/settings/settings.h"
#include "platform/locked.h"

namespace engine {
class BandwidthLimiter;
}

namespace launcher {

class SettingsRoom {
 public:
  SettingsRoom(LauncherSettings settings_in, std::shared_ptr<engine::BandwidthLimiter> limiter_in)
      : settings_(std::move(settings_in)), limiter_(std::move(limiter_in)) {}

  // A full copy, taken under the lock.
  LauncherSettings settings() const;
  // Changes the settings in memory only: for tests that start from other
  // settings than the file's.
  void change_settings(const std::function<void(LauncherSettings&)>& change);
  // Changes the settings and saves launcher.json in `data_dir`, holding the
  // lock through the save so two changes never interleave in the file. A
  // failed save leaves the change in memory and the file as it was: the
  // command then tells the player and logs the error, which is the text
  // returned, and leaves what follows a saved change (a refresh, the new
  // cap in the downloads under way) undone.
  base::Result<void, std::string> change_settings_saved(
      const std::function<void(LauncherSettings&)>& change, const std::filesystem::path& data_dir);

  // Every download of the engine and of the launcher's own update; it locks
  // inside.
  std::shared_ptr<engine::BandwidthLimiter> limiter() const { return limiter_; }

 private:
  platform::Locked<LauncherSettings> settings_;
  const std::shared_ptr<engine::BandwidthLimiter> limiter_;
};

// The shared download cap.
std::shared_ptr<engine::BandwidthLimiter> make_limiter(std::uint64_t cap);
// Downloads under way follow the new cap at once.
void set_download_cap(SettingsRoom& room, std::uint64_t cap);

}  // namespace launcher
