/*
 * Drives the progress tracker with a fake clock, so that pacing and rates come out exact without
 * waiting. Each tracker test hands over a sink that appends to a Recorder, moves the clock by
 * hand, feeds in byte counts or phase changes and reads what was recorded. Clock and recorder are
 * declared before the tracker, so they outlive it.
 */
#include "engine/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/testsupport/fake_clock.h"

namespace engine {
namespace {

using std::chrono::milliseconds;

struct Recorder {
  std::vector<Progress> reports;
  // The sink keeps a pointer to this recorder, which must neither move nor go away while a tracker
  // can still report.
  ProgressSink sink() {
    return [this](const Progress& p) { reports.push_back(p); };
  }
};

TEST(ProgressTracker, PhaseChangesAreReportedAtOnce) {
  platform::FakeClock clock;
  Recorder r;
  auto tracker = make_tracker(r.sink(), ProgressPhase::Preparing, 3, clock);
  set_phase(tracker, ProgressPhase::Downloading, 1000);
  set_phase(tracker, ProgressPhase::Verifying, 500);
  // Three reports from two phase changes: creating the tracker sends the first. The clock never
  // moves, so a phase change is not held back by pacing, and each starts at zero with its own
  // total.
  ASSERT_EQ(r.reports.size(), 3u);
  EXPECT_EQ(r.reports[0], (Progress{0, 3, 0, ProgressPhase::Preparing}));
  EXPECT_EQ(r.reports[1], (Progress{0, 1000, 0, ProgressPhase::Downloading}));
  EXPECT_EQ(r.reports[2], (Progress{0, 500, 0, ProgressPhase::Verifying}));
}

TEST(ProgressTracker, TicksArePacedToOneReportPer100ms) {
  platform::FakeClock clock;
  Recorder r;
  auto tracker = make_tracker(r.sink(), ProgressPhase::Verifying, 100, clock);
  clock.advance(milliseconds(50));
  tick(tracker, 10);
  // 50 ms after the first report is too soon for another, but the tracker still takes in the
  // count.
  EXPECT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(tracker.done, 10u);
  clock.advance(milliseconds(70));
  tick(tracker, 20);
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[1], (Progress{20, 100, 0, ProgressPhase::Verifying}));
  // The last tick of a phase may go unreported; the next phase follows.
  clock.advance(milliseconds(10));
  tick(tracker, 100);
  EXPECT_EQ(r.reports.size(), 2u);
  set_phase(tracker, ProgressPhase::Switching, 1);
  ASSERT_EQ(r.reports.size(), 3u);
  EXPECT_EQ(r.reports[2].phase, ProgressPhase::Switching);
}

TEST(ProgressTracker, RateIsSampledEveryHalfSecondAndSmoothed) {
  platform::FakeClock clock;
  Recorder r;
  auto tracker = make_tracker(r.sink(), ProgressPhase::Downloading, 1 << 30, clock);
  clock.advance(milliseconds(500));
  tick(tracker, 1048576);
  // 1,048,576 bytes in 0.5 s; the first sample is taken whole, having nothing earlier to be
  // smoothed with.
  EXPECT_EQ(r.reports.back().rate, 2097152u);
  clock.advance(milliseconds(1000));
  tick(tracker, std::uint64_t{1048576} * 2);
  // 0.3 x 1,048,576 + 0.7 x 2,097,152
  EXPECT_EQ(r.reports.back().rate, 1782579u);
  // Under half a second: no new sample, the rate stays.
  clock.advance(milliseconds(200));
  tick(tracker, std::uint64_t{1048576} * 3);
  EXPECT_EQ(r.reports.back().rate, 1782579u);
  EXPECT_EQ(r.reports.back().done, 1048576u * 3);
}

TEST(ProgressTracker, OnlyDownloadingCarriesARate) {
  platform::FakeClock clock;
  Recorder r;
  auto tracker = make_tracker(r.sink(), ProgressPhase::Downloading, 1000, clock);
  clock.advance(milliseconds(600));
  tick(tracker, 600);
  EXPECT_EQ(r.reports.back().rate, 1000u);
  set_phase(tracker, ProgressPhase::Verifying, 1000);
  EXPECT_EQ(r.reports.back().rate, 0u);
  clock.advance(milliseconds(600));
  tick(tracker, 900);
  EXPECT_EQ(r.reports.back().rate, 0u);
  // The smoothed rate is kept for a later download phase.
  set_phase(tracker, ProgressPhase::Downloading, 10);
  EXPECT_EQ(r.reports.back().rate, 1000u);
}

// A resumed download's kept bytes are done at its first report, but were
// not fetched now: the rate is that of the bytes fetched alone.
TEST(ProgressTracker, TheRateIsOfTheBytesFetchedNotOfThoseKept) {
  platform::FakeClock clock;
  Recorder r;
  auto tracker = make_tracker(r.sink(), ProgressPhase::Downloading, 3 << 20, clock);
  clock.advance(milliseconds(100));
  tick_download(tracker, 2 << 20, 0);
  EXPECT_EQ(r.reports.back(), (Progress{2 << 20, 3 << 20, 0, ProgressPhase::Downloading}));
  clock.advance(milliseconds(400));
  tick_download(tracker, (2 << 20) + (256 << 10), 256 << 10);
  // 262,144 fetched bytes in the 500 ms since the start. Counting the kept 2 MiB too would give
  // 4,718,592.
  EXPECT_EQ(r.reports.back().rate, 524288u);
  EXPECT_EQ(r.reports.back().done, (2u << 20) + (256u << 10));
}

TEST(ProgressTracker, AddAndTickSumsTheBlocks) {
  platform::FakeClock clock;
  Recorder r;
  auto tracker = make_tracker(r.sink(), ProgressPhase::Verifying, 3000, clock);
  std::uint64_t counter = 0;
  add_and_tick(counter, tracker, 1000);
  add_and_tick(counter, tracker, 1000);
  clock.advance(milliseconds(100));
  // The first two blocks came with no time passed and went unreported; a gap of exactly 100 ms
  // lets this one report the sum of all three.
  add_and_tick(counter, tracker, 500);
  EXPECT_EQ(counter, 2500u);
  EXPECT_EQ(r.reports.back().done, 2500u);
}

TEST(ProgressTracker, RateConversion) {
  // Casting a NaN or an out-of-range double to an integer is undefined in C++, so these inputs
  // need an answer of their own: 0 for NaN and negatives, the maximum for what is too large.
  EXPECT_EQ(rate_as_integer(0.0), 0u);
  EXPECT_EQ(rate_as_integer(-5.0), 0u);
  EXPECT_EQ(rate_as_integer(std::nan("")), 0u);
  EXPECT_EQ(rate_as_integer(1782579.9), 1782579u);
  EXPECT_EQ(rate_as_integer(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(rate_as_integer(std::numeric_limits<double>::infinity()),
            std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace engine
