#include "launcher/jobs/job_runner.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace launcher {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

TEST(JobRunner, AJobTakesTheFlagByItselfAndASecondIsNotStarted) {
  JobRunner runner;
  std::atomic<bool> busy{false};
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> ran{0};
  ASSERT_TRUE(runner.start_job(BuildWork{}, "first", busy, [&](BuildWork, platform::BusyGuard) {
    released.wait();
    ++ran;
  }));
  EXPECT_TRUE(busy.load());
  EXPECT_FALSE(runner.start_job(BuildWork{}, "second", busy,
                                [&](BuildWork, platform::BusyGuard) { ++ran; }));
  go.set_value();
  runner.wait_until_idle();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(busy.load());
  runner.stop();
  EXPECT_EQ(runner.live_threads(), 0u);
}

// A thread reaches the rooms by reference: the state they live in must not
// go while it runs, even when everyone else has let go of it.
TEST(JobRunner, EachThreadHoldsTheStateUntilItEnds) {
  struct State {
    JobRunner runner;
  };
  auto state = std::make_shared<State>();
  std::weak_ptr<State> watched = state;
  state->runner.hold_state_with(
      [weak = watched]() -> std::shared_ptr<const void> { return weak.lock(); });
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::promise<bool> alive_inside;
  state->runner.start("holder", [&] {
    released.wait();
    alive_inside.set_value(!watched.expired());
  });
  state.reset();
  EXPECT_FALSE(watched.expired());
  go.set_value();
  EXPECT_TRUE(alive_inside.get_future().get());
  // The last holder was the thread: its end takes the state, runner and
  // all, without waiting for itself.
  while (!watched.expired()) std::this_thread::yield();
}

TEST(JobRunner, EachThreadIsNamedAndHasTheJobStack) {
  JobRunner runner;
  std::string name;
  std::size_t stack = 0;
  runner.start("refresh-idle", [&] {
    char buffer[16] = {};
    ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attr;
    ::pthread_getattr_np(::pthread_self(), &attr);
    ::pthread_attr_getstacksize(&attr, &stack);
    ::pthread_attr_destroy(&attr);
  });
  runner.wait_until_idle();
  EXPECT_EQ(name, "refresh-idle");
  EXPECT_EQ(stack, platform::kJobThreadStackBytes);
}

TEST(JobRunner, StopWakesTheCyclesFromTheirWaitAndStartsNothingAfter) {
  JobRunner runner;
  std::atomic<int> rounds{0};
  const CycleStop stop = runner.cycle_stop();
  runner.start_cycle("world", [&rounds, stop] {
    do {
      ++rounds;
    } while (!stop.wait(hours(1)));
  });
  // Cycles never end by themselves, so the runner is idle beside them.
  runner.wait_until_idle();
  runner.stop();
  EXPECT_EQ(runner.live_threads(), 0u);
  EXPECT_EQ(rounds.load(), 1);
  EXPECT_TRUE(stop.stopping());

  std::atomic<bool> busy{false};
  bool ran = false;
  runner.start("late", [&] { ran = true; });
  EXPECT_FALSE(runner.start_job(BuildWork{}, "late job", busy,
                                [&](BuildWork, platform::BusyGuard) { ran = true; }));
  runner.wait_until_idle();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(busy.load());
}

// A job that holds the flag until it is let go.
struct HeldJob {
  explicit HeldJob(JobRunner& runner) {
    started = runner.start_job(BuildWork{}, "job", busy,
                               [this](BuildWork, platform::BusyGuard) { released.wait(); });
  }
  void let_go() { go.set_value(); }

  std::atomic<bool> busy{false};
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  bool started = false;
};

TEST(JobRunner, AWaiterTakesTheFlagWhenTheJobEndsAndGivesUpAtItsLimit) {
  JobRunner runner;
  HeldJob job(runner);
  ASSERT_TRUE(job.started);
  std::atomic<bool>& busy = job.busy;
  std::atomic<bool> took{false};
  runner.start("waiter", [&] { took = runner.take_when_free(busy, hours(1)).has_value(); });
  runner.wait_for_flag_waiters(1);
  EXPECT_FALSE(took.load());
  job.let_go();
  runner.wait_until_idle();
  EXPECT_TRUE(took.load());
  EXPECT_FALSE(busy.load());

  busy = true;
  EXPECT_FALSE(runner.take_when_free(busy, milliseconds(1)));
  EXPECT_FALSE(runner.take_when_free(busy, hours(1), [] { return true; }));
  busy = false;
}

// A thread beside a job can be waited for while the job goes on: here a
// waiter that gives up on the flag the job keeps.
TEST(JobRunner, TheThreadsBesideAJobAreWaitedForWithoutTheJob) {
  JobRunner runner;
  HeldJob job(runner);
  ASSERT_TRUE(job.started);
  std::atomic<bool> gave_up{false};
  runner.start("waiter", [&] { gave_up = !runner.take_when_free(job.busy, milliseconds(1)); });
  runner.wait_for_threads();
  EXPECT_TRUE(gave_up.load());
  EXPECT_TRUE(job.busy.load());
  job.let_go();
  runner.wait_for_jobs();
  EXPECT_FALSE(job.busy.load());
}

TEST(JobRunner, AJobThatThrowsStillEndsAndFreesTheFlag) {
  JobRunner runner;
  std::atomic<bool> busy{false};
  ASSERT_TRUE(runner.start_job(BuildWork{}, "failing", busy, [](BuildWork, platform::BusyGuard) {
    throw std::runtime_error("no");
  }));
  runner.wait_until_idle();
  EXPECT_FALSE(busy.load());
  EXPECT_EQ(runner.live_threads(), 0u);
}

}  // namespace
}  // namespace launcher
