#pragma once

// A clock for tests. Time moves only by advance() or by sleeping; each sleep
// is recorded. Safe to use from several threads.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace platform {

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
