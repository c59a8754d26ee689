/*
 * Checks that a sleep on the fake clock moves both of its times by the exact amount, and that a
 * stop condition ends a sleep early on the fake and the system clock alike. sleep_for answers true
 * when the condition ended it and false when the full time passed.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/testsupport/fake_clock.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleepingMovesTimeWithoutWaiting) {
  FakeClock clock;
  const auto utc = clock.utc_now();
  const auto mono = clock.monotonic_now();
  clock.sleep_for(6h);
  clock.sleep_for(100ms);
  EXPECT_EQ(clock.utc_now() - utc, 6h + 100ms);
  EXPECT_EQ(clock.monotonic_now() - mono, 6h + 100ms);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{6h, 100ms}));
  clock.advance(1s);
  // advance() moves the time but is not a sleep, so the total slept stays at 6h + 100ms.
  EXPECT_EQ(clock.slept(), 6h + 100ms);
  EXPECT_EQ(clock.utc_now() - utc, 6h + 1100ms);
}

TEST(FakeClock, AStopFlagRaisedAtAVirtualMomentEndsTheSleepThere) {
  FakeClock clock;
  std::atomic<bool> check_now{false};
  const auto start = clock.monotonic_now();
  // The hook runs during the sleep and raises the flag once 90 virtual minutes have passed; the
  // exchange below lowers it again as it is seen.
  clock.set_sleep_hook([&] {
    if (clock.monotonic_now() - start >= 90min) check_now = true;
  });
  // The self-update wait: six hours, ended when the flag is swapped.
  const bool stopped = clock.sleep_for(6h, [&] { return check_now.exchange(false); });
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(check_now);
  EXPECT_GE(clock.monotonic_now() - start, 90min);
  // The flag is noticed at a poll, so the sleep may overrun by one interval; the extra 1ns admits
  // an overrun of exactly that length.
  EXPECT_LT(clock.monotonic_now() - start, 90min + kStopPollInterval + 1ns);

  clock.set_sleep_hook(nullptr);
  EXPECT_FALSE(clock.sleep_for(1s, [] { return false; }));
}

TEST(SystemClock, StopsAtOnceWhenAlreadyAskedTo) {
  SystemClock& clock = system_clock();
  const auto before = clock.monotonic_now();
  EXPECT_TRUE(clock.sleep_for(1h, [] { return true; }));
  EXPECT_FALSE(clock.sleep_for(1ms, [] { return false; }));
  EXPECT_GE(clock.monotonic_now() - before, 1ms);
  // UTC with sub-second precision.
  static_assert(std::ratio_less_v<UtcTime::period, std::milli>);
  EXPECT_GT(clock.utc_now().time_since_epoch(), std::chrono::hours(24 * 365 * 50));
}

}  // namespace
}  // namespace platform
