#pragma once

// Progress of a long engine job, and the two small callables every long
// engine operation takes: the cancel flag and the progress callback.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/fields.h"
#include "platform/clock.h"

namespace engine {

// The job's shared flag (for the game's jobs, `stop_requested`); once it
// reads set, the operation ends with Cancelled at its next check.
using CancelFlag = std::atomic<bool>;

// Receives one number: fetch passes the bytes now in the partial file,
// hash_file the bytes of the block it has just hashed.
using ProgressCallback = std::function<void(std::uint64_t)>;

enum class ProgressPhase : std::uint8_t {
  Checking = 0,     // never reported by the engine: the page's state during a check
  Preparing = 1,    // files of the build considered
  Downloading = 2,  // bytes downloaded
  Verifying = 3,    // bytes hashed
  Switching = 4,    // one step
  Finished = 5,     // one step
};

struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  // Bytes per second, smoothed; only in Downloading, else 0.
  std::uint64_t rate = 0;
  ProgressPhase phase = ProgressPhase::Preparing;

  bool operator==(const Progress&) const = default;

  static constexpr auto fields() {
    return base::fields(
        base::field("done", &Progress::done), base::field("total", &Progress::total),
        base::field("rate", &Progress::rate), base::field("phase", &Progress::phase));
  }
};

// Where a job's reports go; runs on the job's thread.
using ProgressSink = std::function<void(const Progress&)>;

// Reports are paced to at most one per this interval (phase changes aside).
inline constexpr std::chrono::milliseconds kReportInterval{100};
// The rate is measured again after at least this long.
inline constexpr std::chrono::milliseconds kRateInterval{500};

// One per job, used only on the job's thread. Make it with make_tracker.
struct ProgressTracker {
  platform::Clock* clock = nullptr;
  platform::MonotonicTime rate_start{};
  std::optional<platform::MonotonicTime> last_report;
  ProgressSink sink;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  double rate = 0.0;
  // Bytes fetched in this phase so far, and at rate_start: the rate is
  // theirs, since a resumed download's kept bytes count into done only.
  std::uint64_t fetched = 0;
  std::uint64_t rate_fetched = 0;
  ProgressPhase phase = ProgressPhase::Preparing;
};

// A tracker on `sink` that has already reported `first` with `total`.
ProgressTracker make_tracker(ProgressSink sink, ProgressPhase first, std::uint64_t total,
                             platform::Clock& clock = platform::system_clock());

// Starts a phase and reports it at once.
void set_phase(ProgressTracker& tracker, ProgressPhase phase, std::uint64_t total);

// Sets `done`; re-measures the rate while downloading; reports unless the
// last report is under 100 ms old. Every byte of `done` counts as fetched.
void tick(ProgressTracker& tracker, std::uint64_t done);

// The same while downloading, with the bytes fetched in this phase so far,
// of which alone the rate is measured: what a resumed download found in its
// partial file is done, but was not fetched now.
void tick_download(ProgressTracker& tracker, std::uint64_t done, std::uint64_t fetched);

// Adds `n` to `counter` and ticks with the sum: the callback a job hands to
// verify_file while it hashes a whole build.
void add_and_tick(std::uint64_t& counter, ProgressTracker& tracker, std::uint64_t n);

// The smoothed rate as a report carries it: truncated toward zero, 0 for a
// negative value or not-a-number, the largest value above the 64-bit range.
std::uint64_t rate_as_integer(double rate);

}  // namespace engine
