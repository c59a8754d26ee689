/*
 * Keeps a virtual UTC and a monotonic time that move without any waiting. Both kinds of sleep
 * record the duration asked and then go through step(), which moves the two times, adds to the
 * slept total and calls the hook. advance() moves the times alone, and set_utc() changes only UTC.
 * One mutex guards all the state.
 */
#include "platform/testsupport/fake_clock.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {
// 2026-01-01T00:00:00Z.
constexpr std::chrono::seconds kDefaultFakeUtc{1767225600};
}  // namespace

FakeClock::FakeClock() : FakeClock(UtcTime(kDefaultFakeUtc)) {}

FakeClock::FakeClock(UtcTime utc) : utc_(utc), monotonic_(std::chrono::hours(1000)) {}

UtcTime FakeClock::utc_now() {
  std::lock_guard lock(mutex_);
  return utc_;
}

MonotonicTime FakeClock::monotonic_now() {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void FakeClock::step(std::chrono::nanoseconds duration) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    utc_ += std::chrono::duration_cast<UtcTime::duration>(duration);
    monotonic_ += std::chrono::duration_cast<MonotonicTime::duration>(duration);
    slept_ += duration;
    // Copied under the lock and called after it is released, since a hook that reads the clock
    // would otherwise deadlock.
    hook = hook_;
  }
  if (hook) hook();
}

void FakeClock::sleep_for(std::chrono::nanoseconds duration) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
  }
  // A zero or negative sleep is recorded but moves nothing and calls no hook.
  if (duration.count() > 0) step(duration);
}

bool FakeClock::sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& stop) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
  }
  std::chrono::nanoseconds left = duration;
  while (true) {
    // Asked before the time left is checked, so a stop raised during the last step still counts. A
    // sleep of 2.5 intervals takes three steps and asks up to four times.
    if (stop()) return true;
    if (left.count() <= 0) return false;
    const auto slice = std::min<std::chrono::nanoseconds>(left, kStopPollInterval);
    step(slice);
    left -= slice;
  }
}

void FakeClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(mutex_);
  utc_ += std::chrono::duration_cast<UtcTime::duration>(duration);
  monotonic_ += std::chrono::duration_cast<MonotonicTime::duration>(duration);
}

void FakeClock::set_utc(UtcTime utc) {
  std::lock_guard lock(mutex_);
  utc_ = utc;
}

std::vector<std::chrono::nanoseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::chrono::nanoseconds FakeClock::slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

void FakeClock::set_sleep_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace platform
