/*
 * Checks the start of named threads with a chosen stack, the guard that clears a busy flag, and
 * the lock that remembers a holder's failure. Jobs report through captured locals, which the tests
 * read after join(), so the plain ones need no lock. An exception that leaves a job ends just that
 * thread, and the tests use this to show what its unwinding leaves behind. Outcomes that end the
 * process are checked in death tests.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/busy_guard.h"
#include "platform/locked.h"

namespace platform {
namespace {

TEST(SpawnThread, RunsWithItsNameAndStack) {
  std::string name;
  std::size_t stack = 0;
  bool main = true;
  Thread t = spawn_thread("world-strip-thread", kJobThreadStackBytes, [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    pthread_attr_t attr;
    // Filled from the running thread, so the size is the one it really has. The system may round a
    // request up, hence the check for at least the size asked.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    main = on_main_thread();
  });
  t.join();
  EXPECT_EQ(name, "world-strip-thr");  // Linux keeps 15 bytes
  EXPECT_GE(stack, kJobThreadStackBytes);
  EXPECT_FALSE(main);
  EXPECT_TRUE(on_main_thread());
  EXPECT_EQ(kJobThreadStackBytes, 2u * 1024 * 1024);
  EXPECT_EQ(kConfigThreadStackBytes, 8u * 1024 * 1024);
}

TEST(SpawnThread, TheBigStackHoldsALargeFrame) {
  bool done = false;
  Thread t = spawn_thread("config", kConfigThreadStackBytes, [&] {
    // 6 MiB would overrun the 2 MiB job stack but fits in 8 MiB. volatile keeps the writes to both
    // ends from being optimised away.
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = 1;
    done = big[0] == 1;
  });
  t.join();
  EXPECT_TRUE(done);
}

TEST(BusyGuard, TakesOnlyAClearFlagAndClearsItOnEveryExit) {
  std::atomic<bool> busy{false};
  {
    auto guard = BusyGuard::try_take(busy);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(BusyGuard::try_take(busy));
  }
  EXPECT_FALSE(busy);

  // A job that dies by an exception still clears the flag.
  ASSERT_FALSE(busy.exchange(true));
  // adopt() takes over a flag that is already set, here by the exchange above. The guard lives in
  // the job's capture, so it is destroyed with the job, whichever way that ends.
  Thread job = spawn_thread("job", kJobThreadStackBytes, [guard = BusyGuard::adopt(busy)] {
    throw std::runtime_error("the job failed");
  });
  job.join();
  EXPECT_FALSE(busy);

  // Released early (the game started), later exits do nothing more.
  ASSERT_FALSE(busy.exchange(true));
  {
    BusyGuard guard = BusyGuard::adopt(busy);
    guard.release();
    EXPECT_FALSE(busy);
    // The released guard is destroyed at the end of this block; clearing the flag then would take
    // it from its new owner.
    busy = true;  // a later job took it
  }
  EXPECT_TRUE(busy);
}

TEST(Locked, CopiesAndReplacesUnderItsLock) {
  Locked<std::string> view(std::string("idle"));
  EXPECT_EQ(view.get(), "idle");
  view.set("downloading");
  EXPECT_EQ(view.get(), "downloading");
  // with() passes on what the function returns: 11 characters of "downloading" and the "!" make
  // 12.
  const std::size_t n = view.with([](std::string& v) {
    v += "!";
    return v.size();
  });
  EXPECT_EQ(n, 12u);
  EXPECT_FALSE(view.poisoned());
}

// A thread overtaken while it worked stores nothing; a change that finds
// nothing to change leaves the value as it was.
TEST(Locked, StoresOnlyWhileItsConditionHoldsAndOnlyTheChangesItIsGiven) {
  Locked<std::string> view(std::string("idle"));
  EXPECT_FALSE(view.set_while("downloading", [] { return false; }));
  EXPECT_EQ(view.get(), "idle");
  EXPECT_TRUE(view.set_while("downloading", [] { return true; }));
  EXPECT_EQ(view.get(), "downloading");

  // Gets the current value and returns its replacement, or nullopt for no change. The second call
  // below finds "ready", so it returns nullopt.
  const auto finished = [](const std::string& now) -> std::optional<std::string> {
    if (now != "downloading") return std::nullopt;
    return "ready";
  };
  EXPECT_EQ(view.change(finished), std::optional<std::string>("ready"));
  EXPECT_EQ(view.get(), "ready");
  EXPECT_EQ(view.change(finished), std::nullopt);
  EXPECT_EQ(view.get(), "ready");
  EXPECT_FALSE(view.poisoned());
}

TEST(Locked, APoisonedLockEndsTheNextTakersThread) {
  Locked<int> value(1);
  Thread failing = spawn_thread("failing", kJobThreadStackBytes, [&] {
    value.with([](int& v) {
      // Assigned before the throw, so the poisoned lock holds 2, which the last check reads.
      v = 2;
      throw std::runtime_error("failed while holding the lock");
    });
  });
  failing.join();
  EXPECT_TRUE(value.poisoned());

  std::atomic<bool> went_on{false};
  std::atomic<bool> guard_ran{false};
  std::atomic<bool> busy{true};
  // The guard shows how the thread ends: went_on stays false because get() does not return, yet
  // busy is cleared, so the stack was unwound and destructors ran.
  Thread taker = spawn_thread("taker", kJobThreadStackBytes, [&, guard = BusyGuard::adopt(busy)] {
    try {
      (void)value.get();
    } catch (const std::exception&) {
      // Not swallowed by a catch of std::exception.
    }
    went_on = true;
  });
  taker.join();
  EXPECT_FALSE(went_on);
  EXPECT_FALSE(busy);
  (void)guard_ran;
  // The log writer's way: go on with the value as it is.
  EXPECT_EQ(value.get_even_if_poisoned(), 2);
}

TEST(LockedDeathTest, APoisonedLockOnTheMainThreadEndsTheProcess) {
  // This style runs the test program anew for the child instead of only forking, which matters
  // once threads are about.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Locked<int> value(1);
        try {
          // The exception is caught just below, so only the poisoned lock is left to end the
          // process.
          value.with([](int&) { throw 1; });
        } catch (int) {
        }
        (void)value.get();
      },
      "internal error: a lock was left poisoned");
}

TEST(SpawnThreadDeathTest, AThreadThatCannotBeCreatedIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No stack size is this large.
  EXPECT_DEATH(spawn_thread("huge", static_cast<std::size_t>(-1) / 2, [] {}),
               "failed to spawn thread");
}

}  // namespace
}  // namespace platform
