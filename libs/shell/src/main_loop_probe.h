#pragma once

// How long the main loop ever went without a turn, for the benchmarks that
// drive the window through WebDriver. A timeout of high priority notes the
// time of each of its turns; the longest interval between two of them is
// how long anything running on the main thread kept the loop from turning.
// Compiled into automation builds only and started by the first reading,
// so no other run pays for its wake-ups.
//
// A long interval has three causes that call for different cures, so each
// interval is split by the kernel's account of the thread (its schedstat):
// the time it ran (work on the main thread), the time it was ready but
// waited for a core (the machine's other work), and the time it slept. The
// last holds the loop's own wait for the next turn (under 5 ms) and every
// wait on something else: a lock, the X server, the kernel's memory map.

#include <glib.h>

#include <cstdint>
#include <string>

namespace shell {

// The page asks for the longest gap by invoking this command; the shell
// answers it itself, never the launcher's handler.
inline constexpr const char* kMainLoopGapCommand = "automation_main_loop_gap";

class MainLoopProbe {
 public:
  MainLoopProbe();
  MainLoopProbe(const MainLoopProbe&) = delete;
  MainLoopProbe& operator=(const MainLoopProbe&) = delete;
  ~MainLoopProbe();

  // Since the reading before (all 0 at the first, which starts the probe):
  // {"longest_ms", "turns", the longest interval's "running_ms",
  // "waiting_for_core_ms" and "asleep_ms", and "longest_asleep_ms", the
  // most the thread slept within any one interval}. The figures start
  // again from now.
  std::string read_and_restart();

 private:
  // The thread's CPU time and time spent ready to run, in nanoseconds.
  struct Account {
    std::uint64_t ran_ns = 0;
    std::uint64_t waited_ns = 0;
  };
  struct Interval {
    std::int64_t length_us = 0;
    std::uint64_t ran_ns = 0;
    std::uint64_t waited_ns = 0;
    std::int64_t asleep_us() const;
  };

  static gboolean turn(gpointer self);
  Account account() const;
  // One turn at `now`: closes the interval since the last.
  void note_turn(std::int64_t now_us);

  guint source_ = 0;
  int schedstat_fd_ = -1;  // the main thread's own; -1 where unreadable
  std::int64_t last_turn_us_ = 0;
  Account last_account_;
  Interval longest_;
  std::int64_t longest_asleep_us_ = 0;
  std::uint64_t turns_ = 0;
};

}  // namespace shell
