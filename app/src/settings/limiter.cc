#include "engine/bandwidth.h"
#include "launcher/settings/settings_room.h"

namespace launcher {

std::shared_ptr<engine::BandwidthLimiter> make_limiter(std::uint64_t cap) {
  return std::make_shared<engine::BandwidthLimiter>(cap);
}

void set_download_cap(SettingsRoom& room, std::uint64_t cap) {
  if (room.limiter) room.limiter->set_limit(cap);
}

}  // namespace launcher
