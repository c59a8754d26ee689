/*
 * Lets one holder at a time claim a shared flag: whoever's exchange finds it false wins.
 */
#include "platform/busy_guard.h"

namespace platform {

std::optional<BusyGuard> BusyGuard::try_take(std::atomic<bool>& flag) {
  if (flag.exchange(true)) return std::nullopt;
  return BusyGuard(flag);
}

BusyGuard& BusyGuard::operator=(BusyGuard&& other) noexcept {
  if (this != &other) {
    release();
    flag_ = std::exchange(other.flag_, nullptr);
  }
  return *this;
}

void BusyGuard::release() {
  // Clearing flag_ first makes a repeated release do nothing.
  if (flag_ != nullptr) std::exchange(flag_, nullptr)->exchange(false);
}

}  // namespace platform
