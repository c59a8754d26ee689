/*
 * Keeps a job's progress counts in a ProgressTracker and passes them to its sink. make_tracker
 * comes first, since it sets the clock that the later calls read. set_phase starts a phase from
 * zero and reports at once; ticks store new counts but report only when kReportInterval has passed
 * since the last report.
 */
#include "engine/progress.h"

#include <cmath>
#include <limits>
#include <utility>

namespace engine {
namespace {

void send(ProgressTracker& tracker) {
  const std::uint64_t rate =
      tracker.phase == ProgressPhase::Downloading ? rate_as_integer(tracker.rate) : 0;
  if (tracker.sink) tracker.sink(Progress{tracker.done, tracker.total, rate, tracker.phase});
}

}  // namespace

std::uint64_t rate_as_integer(double rate) {
  // NaN compares false with everything, so it is caught by name before the cast, which is
  // undefined for values out of range. 1536.9 gives 1536.
  if (std::isnan(rate) || rate <= 0.0) return 0;
  // 2^64 is exactly representable; anything at or above it does not fit.
  if (rate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

ProgressTracker make_tracker(ProgressSink sink, ProgressPhase first, std::uint64_t total,
                             platform::Clock& clock) {
  ProgressTracker tracker;
  tracker.clock = &clock;
  tracker.rate_start = clock.monotonic_now();
  tracker.sink = std::move(sink);
  set_phase(tracker, first, total);
  return tracker;
}

// The rate itself is kept across phases; send shows it only while downloading.
void set_phase(ProgressTracker& tracker, ProgressPhase phase, std::uint64_t total) {
  const auto now = tracker.clock->monotonic_now();
  tracker.phase = phase;
  tracker.done = 0;
  tracker.total = total;
  tracker.rate_start = now;
  tracker.fetched = 0;
  tracker.rate_fetched = 0;
  tracker.last_report = now;
  send(tracker);
}

void tick(ProgressTracker& tracker, std::uint64_t done) {
  tick_download(tracker, done, done);
}

void tick_download(ProgressTracker& tracker, std::uint64_t done, std::uint64_t fetched) {
  const auto now = tracker.clock->monotonic_now();
  tracker.done = done;
  tracker.fetched = fetched;
  if (tracker.phase == ProgressPhase::Downloading) {
    const std::chrono::duration<double> passed = now - tracker.rate_start;
    if (passed >= kRateInterval) {
      // A fetched count below the last one gives 0 bytes, where the unsigned subtraction would
      // wrap.
      const double bytes = fetched >= tracker.rate_fetched
                               ? static_cast<double>(fetched - tracker.rate_fetched)
                               : 0.0;
      const double sample = bytes / passed.count();
      // The first sample is taken whole and later ones are smoothed: at 1000, a sample of 2000
      // gives 600 + 700 = 1300.
      tracker.rate = tracker.rate == 0.0 ? sample : 0.3 * sample + 0.7 * tracker.rate;
      tracker.rate_start = now;
      tracker.rate_fetched = fetched;
    }
  }
  // The counts are already stored, so what is held back here shows in the next report.
  if (tracker.last_report &&
      (now < *tracker.last_report || now - *tracker.last_report < kReportInterval)) {
    return;
  }
  tracker.last_report = now;
  send(tracker);
}

void add_and_tick(std::uint64_t& counter, ProgressTracker& tracker, std::uint64_t n) {
  counter += n;
  tick(tracker, counter);
}

}  // namespace engine
