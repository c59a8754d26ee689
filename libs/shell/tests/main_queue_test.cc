// Work posted from many threads reaches the main loop complete and, per
// thread, in the order posted; once closed, nothing more runs.

#include "main_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace shell {
namespace {

// Turns do not block and are limited in number, so a lost task ends in a failed check and not in a
// hang.
void iterate_until(const std::function<bool()>& done) {
  for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainQueue, KeepsEachThreadsOrder) {
  auto queue = std::make_shared<MainQueue>();
  constexpr int kThreads = 4, kTasks = 2000;
  std::vector<std::vector<int>> seen(kThreads);  // touched only by the loop
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        // A failed ASSERT here leaves only this thread's lambda, and the count below then falls
        // short. `t` and `i` are copied because both have moved on by the time the task runs.
        ASSERT_TRUE(queue->post([&, t, i] {
          seen[static_cast<size_t>(t)].push_back(i);
          ran.fetch_add(1);
        }));
      }
    });
  }
  iterate_until([&] { return ran.load() == kThreads * kTasks; });
  for (auto& thread : threads) thread.join();
  // The first wait may use up its turns while threads still post; after the joins everything is
  // queued, so this one can finish.
  iterate_until([&] { return ran.load() == kThreads * kTasks; });
  ASSERT_EQ(ran.load(), kThreads * kTasks);
  for (const auto& order : seen) {
    ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
    // Value i at place i rules out loss, doubling and reordering at once.
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
  }
}

TEST(MainQueue, AClosedQueueRunsNothing) {
  auto queue = std::make_shared<MainQueue>();
  bool ran = false;
  ASSERT_TRUE(queue->post([&] { ran = true; }));
  // No turn of the loop has run yet, so the first task is still waiting when the queue closes.
  queue->close();
  EXPECT_FALSE(queue->post([&] { ran = true; }));
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace shell
