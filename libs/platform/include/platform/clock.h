#pragma once

// Time and waiting behind one seam. Anything that reads the time or sleeps
// takes a Clock, so tests use FakeClock and never wait for real seconds:
// sleeping on a FakeClock only moves its time forward.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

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

// A clock for tests. Time moves only by advance() or by sleeping; each sleep
// is recorded. Safe to use from several threads.
class FakeClock final : public Clock {
 public:
  // Starts at `utc` (default 2026-01-01T00:00:00Z) and an arbitrary
  // monotonic origin.
  FakeClock();
  explicit FakeClock(UtcTime utc);

  UtcTime utc_now() override;
  MonotonicTime monotonic_now() override;
  // Advances both clocks by `duration` and returns at once.
  void sleep_for(std::chrono::nanoseconds duration) override;
  // Advances in steps of kStopPollInterval, asking `stop` before each step,
  // so a stop raised by the sleep hook at some virtual time ends the sleep
  // there.
  bool sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& stop) override;

  void advance(std::chrono::nanoseconds duration);
  void set_utc(UtcTime utc);
  // The duration asked of every sleep so far, in order.
  std::vector<std::chrono::nanoseconds> sleeps() const;
  // Total time slept so far.
  std::chrono::nanoseconds slept() const;
  // Called after every step a sleep advances (without the clock's lock
  // held), e.g. to raise a flag once a virtual moment has passed.
  void set_sleep_hook(std::function<void()> hook);

 private:
  void step(std::chrono::nanoseconds duration);

  mutable std::mutex mutex_;
  UtcTime utc_;
  MonotonicTime monotonic_;
  std::vector<std::chrono::nanoseconds> sleeps_;
  std::chrono::nanoseconds slept_{0};
  std::function<void()> hook_;
};

}  // namespace platform
