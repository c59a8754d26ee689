#include "platform/running_programs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/process.h"
#include "testsupport/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

bool runs(const fs::path& program) {
  const PathInfo info = path_info(program).value();
  auto answer = some_process_runs(info);
  EXPECT_TRUE(answer) << answer.error().text();
  return answer && *answer;
}

TEST(OwnProgram, IsTheFileThisTestRunsFrom) {
  auto own = own_program_path();
  ASSERT_TRUE(own) << own.error().text();
  EXPECT_TRUE(own->is_absolute());
  EXPECT_EQ(own->filename(), "platform_test");
  EXPECT_TRUE(runs(*own));
}

// A program file of its own (a copy of sleep), so that no other process on
// the machine can run the same file.
TEST(SomeProcessRuns, TellsTheFileItselfNotItsName) {
  TempFolder dir;
  const fs::path system_sleep = fs::canonical("/bin/sleep");
  ASSERT_TRUE(copy_plain_file(system_sleep, dir / "game"));
  ASSERT_TRUE(copy_plain_file(system_sleep, dir / "other-copy"));
  ASSERT_TRUE(hard_link(dir / "game", dir / "placed-by-link"));
  EXPECT_FALSE(runs(dir / "game"));

  ProcessSpec spec;
  spec.program = dir / "game";
  spec.arguments = {"600"};
  auto child = start_process(spec);
  ASSERT_TRUE(child) << child.error().text();
  // Ends the program should an assertion stop the test early (and only
  // then: once waited for, its process id may be another's).
  struct KillAtEnd {
    ChildProcess& child;
    bool waited = false;
    ~KillAtEnd() {
      if (waited) return;
      ::kill(child.id(), SIGKILL);
      (void)child.wait();
    }
  } kill_at_end{**child};
  const PathInfo running_file = path_info(dir / "game").value();
  EXPECT_TRUE(runs(dir / "game"));
  EXPECT_TRUE(runs(dir / "placed-by-link"));
  EXPECT_FALSE(runs(dir / "other-copy"));
  // A later file takes the name: the process still runs from its own file.
  ASSERT_TRUE(rename_replacing(dir / "other-copy", dir / "game"));
  EXPECT_FALSE(runs(dir / "game"));
  EXPECT_TRUE(some_process_runs(running_file).value());

  ASSERT_EQ(::kill((*child)->id(), SIGKILL), 0);
  EXPECT_EQ((*child)->wait().value().signal(), SIGKILL);
  kill_at_end.waited = true;
  EXPECT_FALSE(some_process_runs(running_file).value());
}

// The watch holds the process it found and sees it end although this test,
// not the watch, is its parent: the end shows before anyone reaps it.
TEST(WatchProcessRunning, HoldsTheProcessUntilItEnds) {
  TempFolder dir;
  ASSERT_TRUE(copy_plain_file(fs::canonical("/bin/sleep"), dir / "game"));
  const PathInfo program = path_info(dir / "game").value();
  auto nothing = watch_process_running(program);
  ASSERT_TRUE(nothing) << nothing.error().text();
  EXPECT_FALSE(*nothing);

  ProcessSpec spec;
  spec.program = dir / "game";
  spec.arguments = {"600"};
  auto child = start_process(spec);
  ASSERT_TRUE(child) << child.error().text();
  struct KillAtEnd {
    ChildProcess& child;
    ~KillAtEnd() {
      ::kill(child.id(), SIGKILL);
      (void)child.wait();
    }
  } kill_at_end{**child};

  auto watched = watch_process_running(program);
  ASSERT_TRUE(watched) << watched.error().text();
  ASSERT_TRUE(*watched);
  EXPECT_EQ((*watched)->id(), (*child)->id());
  EXPECT_FALSE((*watched)->wait_for_end(std::chrono::milliseconds(0)).value());

  ASSERT_EQ(::kill((*child)->id(), SIGKILL), 0);
  EXPECT_TRUE((*watched)->wait_for_end(std::chrono::hours(1)).value());
}

}  // namespace
}  // namespace platform
