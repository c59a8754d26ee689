// Work handed to the main loop from another thread runs there, after the
// delay and after the loop's more urgent work.

#include "shell/idle.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace shell {
namespace {

using namespace std::chrono_literals;

std::thread::id ran_on;
bool urgent_ran = false;
bool urgent_ran_first = false;
bool ran = false;

void note_idle_work() {
  ran_on = std::this_thread::get_id();
  urgent_ran_first = urgent_ran;
  ran = true;
}

TEST(RunWhenIdle, RunsOnTheLoopsThreadAfterItsMoreUrgentWork) {
  std::thread([] { run_when_idle(0ms, &note_idle_work); }).join();
  g_idle_add(
      [](gpointer) -> gboolean {
        urgent_ran = true;
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // The timeout wakes the loop, so each blocking turn ends.
  for (int turns = 0; turns < 1000 && !ran; ++turns) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(urgent_ran_first);
}

}  // namespace
}  // namespace shell
