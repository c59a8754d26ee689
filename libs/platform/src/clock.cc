#include "platform/clock.h"

#include <algorithm>
#include <thread>

namespace platform {

UtcTime SystemClock::utc_now() {
  return std::chrono::system_clock::now();
}

MonotonicTime SystemClock::monotonic_now() {
  return std::chrono::steady_clock::now();
}

void SystemClock::sleep_for(std::chrono::nanoseconds duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

bool SystemClock::sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& stop) {
  // Measured against the monotonic clock, so a slice cut short by a signal
  // or a late wake-up does not stretch the whole sleep.
  const auto deadline = monotonic_now() + duration;
  while (true) {
    if (stop()) return true;
    const auto now = monotonic_now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::nanoseconds>(deadline - now, kStopPollInterval));
  }
}

SystemClock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace platform
