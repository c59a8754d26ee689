#pragma once

// Time and waiting behind one seam. Anything that reads the time or sleeps
// takes a Clock, so tests can hand in a clock of their own and never wait
// for real seconds.

#include <chrono>
#include <functional>

namespace platform {

using UtcTime = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;

// How often an interruptible sleep asks whether it should stop. Short enough
// that a cancel feels immediate, long enough to cost nothing.
inline constexpr std::chrono::milliseconds kStopPollInterval{50};

class Clock {
 public:
  virtual ~Clock() = default;
  // The system's clock in UTC, with sub-second precision.
  virtual UtcTime utc_now() = 0;
  // A clock that never goes back, for deadlines, rates and intervals.
  virtual MonotonicTime monotonic_now() = 0;
  // Sleeps for `duration` (nothing for zero or less).
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // Sleeps up to `duration` but ends early once `stop()` answers true; stop
  // is asked before the first wait and at least every kStopPollInterval.
  // Answers true when it ended early because of `stop`.
  virtual bool sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& stop) = 0;
};

// The real clocks: system_clock, steady_clock and nanosleep.
class SystemClock final : public Clock {
 public:
  UtcTime utc_now() override;
  MonotonicTime monotonic_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  bool sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& stop) override;
};

// The one real clock of the process; it has no state, so sharing it is safe.
SystemClock& system_clock();

}  // namespace platform
