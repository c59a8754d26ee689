#include "engine/bandwidth.h"

namespace engine {

BandwidthLimiter::BandwidthLimiter(std::uint64_t limit, platform::Clock& clock)
    : limit_(limit), clock_(clock), window_start_(clock.monotonic_now()) {}

std::chrono::nanoseconds BandwidthLimiter::count(std::uint64_t n) {
  return count_bytes(n).duration;
}

BandwidthLimiter::Wait BandwidthLimiter::count_bytes(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  const std::uint64_t limit = limit_.load(std::memory_order_relaxed);
  const auto now = clock_.monotonic_now();
  if (limit == 0) {
    window_limit_ = 0;
    return {};
  }
  if (limit != window_limit_ || now - window_start_ > kLimiterWindow) {
    window_start_ = now;
    window_bytes_ = 0;
    window_limit_ = limit;
  }
  window_bytes_ += n;
  const std::chrono::duration<double> target(static_cast<double>(window_bytes_) /
                                             static_cast<double>(limit));
  const auto wait =
      std::chrono::duration_cast<std::chrono::nanoseconds>(target - (now - window_start_));
  return {wait.count() > 0 ? wait : std::chrono::nanoseconds(0), limit};
}

bool BandwidthLimiter::pace(std::uint64_t n, const CancelFlag& cancel) {
  const Wait computed = count_bytes(n);
  const auto wait = computed.duration;
  const std::uint64_t limit = computed.limit;
  if (wait.count() <= 0) return !cancel.load(std::memory_order_relaxed);
  // A new cap, lifted or changed, applies now rather than after a wait that
  // the old one asked for.
  const bool stopped = clock_.sleep_for(wait, [&] {
    return cancel.load(std::memory_order_relaxed) ||
           limit_.load(std::memory_order_relaxed) != limit;
  });
  return !(stopped && cancel.load(std::memory_order_relaxed));
}

std::uint64_t BandwidthLimiter::window_bytes() const {
  std::lock_guard lock(mutex_);
  return window_limit_ == 0 ? 0 : window_bytes_;
}

}  // namespace engine
