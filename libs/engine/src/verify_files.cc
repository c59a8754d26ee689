#include "engine/verify_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/hash.h"
#include "engine/plan.h"
#include "engine/verify_file.h"
#include "platform/thread.h"

namespace engine {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Beyond this many threads a verification only waits on the disk, and
// each thread's block is memory held.
constexpr std::size_t kMostWorkers = 16;
// How often the calling thread passes on the bytes hashed and the cancel
// flag while no file ends: well inside the 100 ms between two reports.
constexpr std::chrono::milliseconds kLook{20};

class Verification {
 public:
  Verification(std::size_t count, const FileToCheck& file, const CancelFlag& cancel,
               OnMismatch on_mismatch, std::size_t workers)
      : count_(count),
        file_(file),
        cancel_(cancel),
        on_mismatch_(on_mismatch),
        slots_(std::make_unique<Slot[]>(workers)),
        slot_count_(workers),
        running_(workers),
        mismatched_(count, false) {}

  // One hashing thread: takes the next file in order until none is left or
  // an earlier file ended the verification.
  void serve(std::size_t slot) {
    HashBuffer buffer;
    Slot& mine = slots_[slot];
    std::unique_lock lock(mutex_);
    while (next_ < count_ && next_ < first_stop_ && !mine.cancel.load()) {
      const std::size_t k = next_++;
      mine.position = k;
      lock.unlock();
      base::Result<bool, EngineError> good = check(k, mine, buffer);
      lock.lock();
      mine.position = kNone;
      if (!good) {
        stop_at(k, std::move(good).error());
      } else if (!*good) {
        mismatched_[k] = true;
        if (on_mismatch_ == OnMismatch::Stop) stop_at(k, std::nullopt);
      }
    }
    --running_;
    changed_.notify_all();
  }

  // The calling thread's side: the bytes hashed, until every hashing thread
  // is done; then the answer.
  base::Result<std::vector<std::size_t>, EngineError> watch(const ProgressCallback& hashed) {
    std::uint64_t told = 0;
    const auto tell = [&] {
      const std::uint64_t now = hashed_.load();
      if (now > told && hashed) hashed(now - told);
      told = std::max(told, now);
    };
    std::unique_lock lock(mutex_);
    while (running_ > 0) {
      changed_.wait_for(lock, kLook, [&] { return running_ == 0; });
      lock.unlock();
      tell();
      lock.lock();
    }
    tell();
    if (failure_) return base::fail(std::move(*failure_));
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < count_ && i <= first_stop_; ++i) {
      if (mismatched_[i]) listed.push_back(i);
    }
    return listed;
  }

 private:
  struct Slot {
    std::atomic<bool> cancel{false};
    std::size_t position = kNone;  // the file it works on, if any
  };

  // The job's cancel flag is passed on to the file's own before each file
  // and after each block, so it is seen where one pass would see it.
  base::Result<bool, EngineError> check(std::size_t k, Slot& mine, HashBuffer& buffer) {
    const auto pass_on_cancel = [&] {
      if (cancel_.load(std::memory_order_relaxed)) mine.cancel.store(true);
    };
    pass_on_cancel();
    const FileCheck file = file_(k);
    if (file.proven) {
      if (mine.cancel.load()) return base::fail(EngineError::cancelled());
      if (!is_plain_file_of_size(file.place, file.size)) return false;
      hashed_ += file.size;
      return true;
    }
    return verify_file(
        file.place, file.size, file.digest, mine.cancel,
        [&](std::uint64_t n) {
          hashed_ += n;
          pass_on_cancel();
        },
        buffer);
  }

  // Under the lock: file k ended the verification, with an error or as the
  // first mismatch. Only the earliest such file counts; every file after it
  // is stopped, those before it finish, since their own end would come
  // first.
  void stop_at(std::size_t k, std::optional<EngineError> error) {
    if (k >= first_stop_) return;
    first_stop_ = k;
    failure_ = std::move(error);
    for (std::size_t s = 0; s < slot_count_; ++s) {
      if (slots_[s].position != kNone && slots_[s].position > k) slots_[s].cancel = true;
    }
  }

  const std::size_t count_;
  const FileToCheck& file_;
  const CancelFlag& cancel_;
  const OnMismatch on_mismatch_;
  std::unique_ptr<Slot[]> slots_;
  const std::size_t slot_count_;
  std::atomic<std::uint64_t> hashed_{0};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t first_stop_ = kNone;
  std::optional<EngineError> failure_;
  std::size_t running_;
  std::vector<bool> mismatched_;
};

}  // namespace

std::size_t hash_workers(std::size_t count) {
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({cores, kMostWorkers, count}));
}

base::Result<std::vector<std::size_t>, EngineError> verify_files(std::size_t count,
                                                                 const FileToCheck& file,
                                                                 const CancelFlag& cancel,
                                                                 const ProgressCallback& hashed,
                                                                 OnMismatch on_mismatch) {
  if (count == 0) return std::vector<std::size_t>();
  const std::size_t workers = hash_workers(count);
  Verification verification(count, file, cancel, on_mismatch, workers);
  std::vector<platform::Thread> threads;
  threads.reserve(workers);
  for (std::size_t s = 0; s < workers; ++s) {
    threads.push_back(platform::spawn_thread("verify", platform::kJobThreadStackBytes,
                                             [&verification, s] { verification.serve(s); }));
  }
  auto answer = verification.watch(hashed);
  for (platform::Thread& thread : threads) thread.join();
  return answer;
}

}  // namespace engine
