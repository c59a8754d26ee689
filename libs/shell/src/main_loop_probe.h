#pragma once

// How long the main loop ever went without a turn, for the benchmarks that
// drive the window through WebDriver. A timeout of high priority notes the
// time of each of its turns; the longest interval between two of them is
// how long anything running on the main thread kept the loop from turning.
// Compiled into automation builds only and started by the first reading,
// so no other run pays for its wake-ups.

#include <glib.h>

#include <cstdint>
#include <string>

namespace shell {

// The page asks for the longest gap by invoking this command; the shell
// answers it itself, never the launcher's handler.
inline constexpr const char* kMainLoopGapCommand = "automation_main_loop_gap";

class MainLoopProbe {
 public:
  MainLoopProbe() = default;
  MainLoopProbe(const MainLoopProbe&) = delete;
  MainLoopProbe& operator=(const MainLoopProbe&) = delete;
  ~MainLoopProbe();

  // {"longest_ms": ..., "turns": ...} since the reading before (both 0 at
  // the first, which starts the probe); the figures start again from now.
  std::string read_and_restart();

 private:
  static gboolean turn(gpointer self);

  guint source_ = 0;
  std::int64_t last_turn_us_ = 0;
  std::int64_t longest_us_ = 0;
  std::uint64_t turns_ = 0;
};

}  // namespace shell
