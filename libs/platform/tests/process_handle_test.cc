/*
 * Checks that a ProcessHandle made from a child's id can see that child end and can kill it. The
 * ChildProcess keeps the task of collecting the exit status, so each test watches through the
 * handle first and calls wait() last. Until it is waited for, an ended child keeps its id, which
 * is why of() works even if the child has already finished.
 */
#include "platform/process_handle.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "platform/process.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Returns null after recording a failure, so callers must assert the pointer.
std::unique_ptr<ChildProcess> sleeper() {
  ProcessSpec spec;
  spec.program = "sleep";
  spec.search_path = true;
  spec.arguments = {"300"};
  auto child = start_process(spec);
  EXPECT_TRUE(child) << child.error().text();
  return child ? std::move(child).value() : nullptr;
}

TEST(ProcessHandle, AStoppedChildIsEndedThroughItsDescriptorAndSeenToEnd) {
  std::unique_ptr<ChildProcess> child = sleeper();
  ASSERT_TRUE(child);
  auto watch = ProcessHandle::of(child->id());
  ASSERT_TRUE(watch) << watch.error().text();
  ASSERT_EQ(::kill(child->id(), SIGSTOP), 0);
  // Still there after a short look, then ended by the kill: a stopped
  // process cannot hold it off.
  EXPECT_FALSE(watch->ended_within(0ms));
  ASSERT_TRUE(watch->kill());
  EXPECT_TRUE(watch->ended_within(std::chrono::minutes(1)));
  const ExitStatus status = child->wait().value();
  EXPECT_EQ(status.signal(), SIGKILL);
}

TEST(ProcessHandle, AChildThatEndedOnItsOwnIsSeenAtOnce) {
  ProcessSpec spec;
  spec.program = "true";
  spec.search_path = true;
  auto child = start_process(spec);
  ASSERT_TRUE(child);
  auto watch = ProcessHandle::of((*child)->id());
  ASSERT_TRUE(watch);
  EXPECT_TRUE(watch->ended_within(std::chrono::minutes(1)));
  EXPECT_TRUE((*child)->wait().value().success());
}

}  // namespace
}  // namespace platform
