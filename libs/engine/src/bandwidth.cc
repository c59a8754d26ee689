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
  if (limit != window_limit_) {
    window_start_ = now;
    window_bytes_ = 0;
    window_limit_ = limit;
  } else if (now - window_start_ > kLimiterWindow) {
    // Bytes counted but not yet due stay owed: downloads that run side by
    // side each sleep towards a target beyond the old window's end, and a
    // new window that forgot them would let its whole budget pass beside
    // them, near twice the cap. A window that fell behind is not made up.
    const std::chrono::duration<double> passed = now - window_start_;
    const double due = passed.count() * static_cast<double>(limit);
    const auto counted = static_cast<double>(window_bytes_);
    window_start_ = now;
    window_bytes_ = counted > due ? static_cast<std::uint64_t>(counted - due) : 0;
  }
  window_bytes_ += n;
  const std::chrono::duration<double> target(static_cast<double>(window_bytes_) /
                                             static_cast<double>(limit));
  const auto wait =
      std::chrono::duration_cast<std::chrono::nanoseconds>(target - (now - window_start_));
  return {wait.count() > 0 ? wait : std::chrono::nanoseconds(0), limit};
}

bool BandwidthLimiter::pace(std::uint64_t n, const CancelFlag& cancel) {
  Wait computed;
  if (!counter_) {
    computed = count_bytes(n);
  } else if (const std::uint64_t limit = limit_.load(std::memory_order_relaxed); limit != 0) {
    computed = {counter_(n), limit};
  }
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
