/*
 * Checks each_in_order(), which runs a job for a range of indexes, possibly on several threads,
 * and reports the failure lowest in index order. The jobs record what ran and the progress
 * callback records how many ended, so the tests can compare the two.
 */
#include "engine/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "engine/verify_files.h"

namespace engine {
namespace {

EngineError failure(std::size_t i) {
  return EngineError::io("failing " + std::to_string(i), platform::OsError::from_code(EIO));
}

TEST(EachInOrder, EveryIndexBeforeTheFirstFailureEnds) {
  constexpr std::size_t kCount = 5000;
  std::vector<std::atomic<bool>> ran(kCount);
  std::vector<std::size_t> told;
  auto done = each_in_order(
      kCount,
      [&](std::size_t i) -> base::Result<void, EngineError> {
        ran[i] = true;
        if (i == 1200 || i == 3000) return base::fail(failure(i));
        return {};
      },
      [&](std::size_t ended) { told.push_back(ended); });
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message().find("failing 1200"), std::string::npos)
      << done.error().message();
  // Indexes up to 1200 must have run. Later ones may or may not have, depending on the threads, so
  // they are counted below and not assumed.
  for (std::size_t i = 0; i <= 1200; ++i) EXPECT_TRUE(ran[i]) << i;
  ASSERT_FALSE(told.empty());
  // Equal neighbours are accepted; the count just must not fall.
  for (std::size_t k = 1; k < told.size(); ++k) EXPECT_LE(told[k - 1], told[k]);
  std::size_t ended = 0;
  for (const auto& r : ran) ended += r ? 1 : 0;
  EXPECT_EQ(told.back(), ended);
}

// A later index that fails first in time does not decide: the earlier one
// in order, still running then, does.
TEST(EachInOrder, TheEarliestFailureInOrderDecidesNotTheFirstInTime) {
  constexpr std::size_t kCount = 5000;
  // With a single worker, index 100 would wait forever for index 4000, which could not start.
  if (hash_workers(kCount) < 2) GTEST_SKIP() << "one thread: nothing runs beside another";
  std::mutex mutex;
  std::condition_variable changed;
  bool later_failed = false;
  auto done = each_in_order(
      kCount,
      [&](std::size_t i) -> base::Result<void, EngineError> {
        if (i == 4000) {
          // Setting the flag under the mutex means the waiting job cannot miss the wake-up.
          const std::scoped_lock lock(mutex);
          later_failed = true;
          changed.notify_all();
          return base::fail(failure(i));
        }
        if (i == 100) {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return later_failed; });
          return base::fail(failure(i));
        }
        return {};
      },
      [](std::size_t) {});
  ASSERT_FALSE(done);
  // The colon closes the number, so an index such as 1000 would not match.
  EXPECT_NE(done.error().message().find("failing 100:"), std::string::npos)
      << done.error().message();
}

TEST(EachInOrder, NoIndexesNoWork) {
  int calls = 0;
  EXPECT_TRUE(each_in_order(
      0,
      [&](std::size_t) -> base::Result<void, EngineError> {
        ++calls;
        return {};
      },
      [](std::size_t) {}));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace engine
