#include "engine/bandwidth.h"
#include "launcher/settings/settings_room.h"

namespace launcher {

LauncherSettings SettingsRoom::settings() const {
  return settings_.with([](const LauncherSettings& s) { return clone_settings(s); });
}

void SettingsRoom::change_settings(const std::function<void(LauncherSettings&)>& change) {
  settings_.with(change);
}

base::Result<void, std::string> SettingsRoom::change_settings_saved(
    const std::function<void(LauncherSettings&)>& change, const std::filesystem::path& data_dir) {
  return settings_.with([&](LauncherSettings& settings) -> base::Result<void, std::string> {
    change(settings);
    // A failed save keeps the change: the player's choice stands for this
    // run, and the next save that succeeds writes it too.
    return save_settings(settings, data_dir);
  });
}

std::shared_ptr<engine::BandwidthLimiter> make_limiter(std::uint64_t cap) {
  return std::make_shared<engine::BandwidthLimiter>(cap);
}

void set_download_cap(SettingsRoom& room, std::uint64_t cap) {
  if (room.limiter()) room.limiter()->set_limit(cap);
}

}  // namespace launcher
