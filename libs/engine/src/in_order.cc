#include "engine/in_order.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/verify_files.h"
#include "platform/thread.h"

namespace engine {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// The indices one thread takes at a time: enough that taking them costs
// nothing beside a file's work, few enough that the threads end together.
constexpr std::size_t kBatch = 64;

class InOrder {
 public:
  InOrder(std::size_t count, const EachIndex& each) : count_(count), each_(each) {}

  // Takes batches until none is left or an earlier index failed; after
  // each index, `after` (the calling thread's report, or nothing).
  void serve(const std::function<void()>& after) {
    for (std::size_t start = next_.fetch_add(kBatch); start < count_ && start < first_failed_;
         start = next_.fetch_add(kBatch)) {
      const std::size_t end = std::min(count_, start + kBatch);
      for (std::size_t i = start; i < end && i < first_failed_; ++i) {
        base::Result<void, EngineError> done = each_(i);
        ended_.fetch_add(1);
        if (after) after();
        if (!done) {
          failed_at(i, std::move(done).error());
          break;
        }
      }
    }
  }

  std::size_t ended() const { return ended_.load(); }

  base::Result<void, EngineError> answer() {
    if (failure_) return base::fail(std::move(*failure_));
    return {};
  }

 private:
  void failed_at(std::size_t i, EngineError error) {
    const std::scoped_lock lock(mutex_);
    if (i >= first_failed_) return;
    first_failed_ = i;
    failure_ = std::move(error);
  }

  const std::size_t count_;
  const EachIndex& each_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> ended_{0};
  // Written under the lock, read without it: a thread that reads it late
  // begins an index it need not, whose own end never comes first.
  std::atomic<std::size_t> first_failed_{kNone};
  std::mutex mutex_;
  std::optional<EngineError> failure_;
};

}  // namespace

base::Result<void, EngineError> each_in_order(std::size_t count, const EachIndex& each,
                                              const std::function<void(std::size_t)>& ended) {
  InOrder work(count, each);
  const std::size_t workers = hash_workers((count + kBatch - 1) / kBatch);
  std::vector<platform::Thread> helpers;
  helpers.reserve(workers - 1);
  for (std::size_t w = 1; w < workers; ++w) {
    helpers.push_back(platform::spawn_thread("place", platform::kJobThreadStackBytes,
                                             [&work] { work.serve(nullptr); }));
  }
  work.serve([&] { ended(work.ended()); });
  for (platform::Thread& helper : helpers) helper.join();
  ended(work.ended());
  return work.answer();
}

}  // namespace engine
