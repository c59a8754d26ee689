#include "main_loop_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace shell {
namespace {

// Short against the 50 ms a turn may take, long enough to cost nothing.
constexpr guint kTurnIntervalMs = 5;

double ms_of_us(std::int64_t us) {
  return static_cast<double>(us) / 1000.0;
}

double ms_of_ns(std::uint64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

}  // namespace

std::int64_t MainLoopProbe::Interval::asleep_us() const {
  // The kernel brings a running thread's account up to date at its ticks
  // and switches, the interval is the clock's: the two accounts may pass it
  // by up to a tick.
  const auto awake_us = static_cast<std::int64_t>((ran_ns + waited_ns) / 1000);
  return std::max<std::int64_t>(0, length_us - awake_us);
}

// The probe is made on the main thread (it answers a page's call), so the
// thread's own file is the main thread's.
MainLoopProbe::MainLoopProbe()
    : schedstat_fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

MainLoopProbe::~MainLoopProbe() {
  if (source_ != 0) g_source_remove(source_);
  if (schedstat_fd_ >= 0) ::close(schedstat_fd_);
}

MainLoopProbe::Account MainLoopProbe::account() const {
  Account now;
  if (schedstat_fd_ < 0) return now;
  char text[128];
  const ssize_t n = ::pread(schedstat_fd_, text, sizeof text - 1, 0);
  if (n <= 0) return now;
  text[n] = '\0';
  if (std::sscanf(text, "%" SCNu64 " %" SCNu64, &now.ran_ns, &now.waited_ns) != 2) return {};
  return now;
}

void MainLoopProbe::note_turn(std::int64_t now_us) {
  const Account now = account();
  const Interval interval{now_us - last_turn_us_, now.ran_ns - last_account_.ran_ns,
                          now.waited_ns - last_account_.waited_ns};
  if (interval.length_us > longest_.length_us) longest_ = interval;
  longest_asleep_us_ = std::max(longest_asleep_us_, interval.asleep_us());
  last_turn_us_ = now_us;
  last_account_ = now;
}

std::string MainLoopProbe::read_and_restart() {
  const std::int64_t now = g_get_monotonic_time();
  if (source_ == 0) {
    source_ =
        g_timeout_add_full(G_PRIORITY_HIGH, kTurnIntervalMs, &MainLoopProbe::turn, this, nullptr);
    last_turn_us_ = now;
    last_account_ = account();
  } else {
    // The reading is itself a turn: the gap up to it counts.
    note_turn(now);
  }
  char text[320];
  std::snprintf(text, sizeof text,
                R"({"longest_ms":%.3f,"turns":%llu,"running_ms":%.3f,"waiting_for_core_ms":%.3f,)"
                R"("asleep_ms":%.3f,"longest_asleep_ms":%.3f})",
                ms_of_us(longest_.length_us), static_cast<unsigned long long>(turns_),
                ms_of_ns(longest_.ran_ns), ms_of_ns(longest_.waited_ns),
                ms_of_us(longest_.asleep_us()), ms_of_us(longest_asleep_us_));
  longest_ = {};
  longest_asleep_us_ = 0;
  turns_ = 0;
  return text;
}

gboolean MainLoopProbe::turn(gpointer self) {
  auto* probe = static_cast<MainLoopProbe*>(self);
  probe->note_turn(g_get_monotonic_time());
  ++probe->turns_;
  return G_SOURCE_CONTINUE;
}

}  // namespace shell
