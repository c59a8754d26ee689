#include "main_loop_probe.h"

#include <algorithm>
#include <cstdio>

namespace shell {
namespace {

// Short against the 50 ms a turn may take, long enough to cost nothing.
constexpr guint kTurnIntervalMs = 5;

}  // namespace

MainLoopProbe::~MainLoopProbe() {
  if (source_ != 0) g_source_remove(source_);
}

std::string MainLoopProbe::read_and_restart() {
  const std::int64_t now = g_get_monotonic_time();
  if (source_ == 0) {
    source_ =
        g_timeout_add_full(G_PRIORITY_HIGH, kTurnIntervalMs, &MainLoopProbe::turn, this, nullptr);
  } else {
    // The reading is itself a turn: the gap up to it counts.
    longest_us_ = std::max(longest_us_, now - last_turn_us_);
  }
  char text[96];
  std::snprintf(text, sizeof text, R"({"longest_ms":%.3f,"turns":%llu})",
                static_cast<double>(longest_us_) / 1000.0, static_cast<unsigned long long>(turns_));
  last_turn_us_ = now;
  longest_us_ = 0;
  turns_ = 0;
  return text;
}

gboolean MainLoopProbe::turn(gpointer self) {
  auto* probe = static_cast<MainLoopProbe*>(self);
  const std::int64_t now = g_get_monotonic_time();
  probe->longest_us_ = std::max(probe->longest_us_, now - probe->last_turn_us_);
  probe->last_turn_us_ = now;
  ++probe->turns_;
  return G_SOURCE_CONTINUE;
}

}  // namespace shell
