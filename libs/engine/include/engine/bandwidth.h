#pragma once

// One byte-rate cap shared by every download of the launcher. Downloads
// count their bytes into one measuring window and wait until the window is
// back under the cap, so together they stay under it. The window restarts
// after 4 s, so a long pause is never made up by a burst; what was counted
// but is not yet due is carried into the new window.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "engine/progress.h"
#include "platform/clock.h"

namespace engine {

// A window older than this restarts at the next chunk.
inline constexpr std::chrono::seconds kLimiterWindow{4};

class BandwidthLimiter {
 public:
  // `clock` gives the window its instants and the waits their sleep; it must
  // outlive the limiter.
  explicit BandwidthLimiter(std::uint64_t limit = 0,
                            platform::Clock& clock = platform::system_clock());
  BandwidthLimiter(const BandwidthLimiter&) = delete;
  BandwidthLimiter& operator=(const BandwidthLimiter&) = delete;

  // Bytes per second; 0: no cap. Any thread, any time; running downloads
  // follow at once.
  void set_limit(std::uint64_t limit) { limit_.store(limit, std::memory_order_relaxed); }
  std::uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }

  // Counts `n` bytes just received and sleeps until the window is back
  // under the cap, in slices of at most 50 ms. False when it ended early
  // because the cancel flag was set. A changed limit ends the wait at once.
  bool pace(std::uint64_t n, const CancelFlag& cancel);

  // The time pace() would wait for `n` more bytes, counting them. Exposed
  // for tests of the window arithmetic.
  std::chrono::nanoseconds count(std::uint64_t n);

  // Bytes counted in the current window (0 when none runs).
  std::uint64_t window_bytes() const;

  // Where a program's downloads are paced by the cap of another process
  // (the launcher's, for its install worker): from then on pace() asks
  // `counter` for the wait of each chunk, which counts the bytes into that
  // process's window, instead of counting them here. Set before any
  // download starts. Not asked while the limit here is 0.
  using Counter = std::function<std::chrono::nanoseconds(std::uint64_t n)>;
  void count_elsewhere(Counter counter) { counter_ = std::move(counter); }

  platform::Clock& clock() const { return clock_; }

 private:
  struct Wait {
    std::chrono::nanoseconds duration{0};
    std::uint64_t limit = 0;  // the cap it was computed for
  };
  Wait count_bytes(std::uint64_t n);

  std::atomic<std::uint64_t> limit_;
  platform::Clock& clock_;
  mutable std::mutex mutex_;
  platform::MonotonicTime window_start_;
  std::uint64_t window_bytes_ = 0;
  std::uint64_t window_limit_ = 0;
  Counter counter_;
};

}  // namespace engine
