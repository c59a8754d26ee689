#include "overlapped_downloads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/download.h"
#include "engine/download_file.h"
#include "engine/hash.h"
#include "platform/thread.h"

namespace engine {
namespace {

constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();
// How often the job thread looks at the cancel flag and the positions while
// no download finishes; well inside the fetch's own 200 ms.
constexpr std::chrono::milliseconds kLook{20};

class Batch {
 public:
  Batch(const DownloadWork& work, const std::vector<std::size_t>& downloads, std::size_t workers,
        std::vector<bool>& proven)
      : work_(work),
        downloads_(downloads),
        proven_(proven),
        slots_(std::make_unique<Slot[]>(workers)),
        slot_count_(workers),
        running_(workers) {}

  // One download thread: takes the next file in manifest order until none
  // is left, a failure lies before it or everything stops.
  void serve(std::size_t slot) {
    HashBuffer buffer;
    Slot& mine = slots_[slot];
    std::unique_lock lock(mutex_);
    while (!stopping_ && next_ < downloads_.size() && next_ < first_failed_) {
      const std::size_t k = next_++;
      mine.position = k;
      mine.bytes = 0;
      mine.begun = false;
      lock.unlock();
      const std::size_t i = downloads_[k];
      const manifest::FileTable& files = work_.manifest.files;
      auto result = download_file(
          work_.config, work_.root, work_.manifest_address, work_.manifest, i,
          work_.build_folder / files.path(i), mine.cancel,
          [&](std::uint64_t at) {
            std::lock_guard seen(mutex_);
            // The first position is what the part held before: fetched by
            // an earlier run, or none. From there on, the part grows only
            // by what arrives now; when it is cut, it grows again from
            // there.
            if (mine.begun && at > mine.bytes) fetched_ += at - mine.bytes;
            mine.begun = true;
            mine.bytes = at;
          },
          buffer);
      lock.lock();
      mine.position = kNoPosition;
      mine.bytes = 0;
      if (result) {
        finished_bytes_ += files.size_of(i);
        finished_.push_back(k);
        proven_[i] = true;
      } else if (k < first_failed_) {
        first_failed_ = k;
        failure_ = std::move(result).error();
        // Everything after the failing file is stopped; what lies before it
        // runs on, since its own error would be the one to report.
        for (std::size_t s = 0; s < slot_count_; ++s) {
          if (slots_[s].position != kNoPosition && slots_[s].position > k) slots_[s].cancel = true;
        }
      }
      changed_.notify_all();
    }
    --running_;
    changed_.notify_all();
  }

  // The job thread's side: progress, stop points and the cancel flag, until
  // every download thread is done.
  base::Result<void, EngineError> watch(JobContext& job, ProgressTracker& tracker,
                                        std::uint64_t& placed) {
    std::optional<EngineError> stopped;
    std::uint64_t shown = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait_for(lock, kLook, [&] { return !finished_.empty() || running_ == 0; });
      if (job.cancel.load()) stop_all();
      while (!finished_.empty()) {
        finished_.pop_front();
        // Once a file failed or the hook stopped, the apply ends with that;
        // no later stage is offered.
        if (stopped || first_failed_ != kNoPosition || stopping_) continue;
        shown = std::max(shown, done());
        const std::uint64_t fetched = fetched_;
        lock.unlock();
        tick_download(tracker, shown, fetched);
        auto answer = stop_point(job, Stage::file_placed(++placed));
        lock.lock();
        if (!answer) {
          // The hook stops the apply where it stands: nothing more starts,
          // and what is in flight is let finish, so every file the server
          // has sent is kept.
          stopped = std::move(answer).error();
          stopping_ = true;
        }
      }
      if (const std::uint64_t now = done(); now > shown) {
        shown = now;
        const std::uint64_t fetched = fetched_;
        lock.unlock();
        tick_download(tracker, shown, fetched);
        lock.lock();
      }
      if (running_ == 0) break;
    }
    if (stopped) return base::fail(std::move(*stopped));
    if (failure_) return base::fail(std::move(*failure_));
    return {};
  }

 private:
  struct Slot {
    std::atomic<bool> cancel{false};
    std::size_t position = kNoPosition;  // in downloads_, while a file runs
    std::uint64_t bytes = 0;             // what its part file holds now
    bool begun = false;                  // its first position is known
  };

  // Under the lock.
  std::uint64_t done() const {
    std::uint64_t sum = finished_bytes_;
    for (std::size_t s = 0; s < slot_count_; ++s) {
      if (slots_[s].position != kNoPosition) sum += slots_[s].bytes;
    }
    return sum;
  }

  // Under the lock: nothing more starts and every running download ends at
  // its next look at its flag.
  void stop_all() {
    stopping_ = true;
    for (std::size_t s = 0; s < slot_count_; ++s) slots_[s].cancel = true;
  }

  const DownloadWork& work_;
  const std::vector<std::size_t>& downloads_;
  std::vector<bool>& proven_;
  std::unique_ptr<Slot[]> slots_;
  const std::size_t slot_count_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t first_failed_ = kNoPosition;
  std::optional<EngineError> failure_;
  bool stopping_ = false;
  std::size_t running_;
  std::uint64_t finished_bytes_ = 0;
  // Bytes received in this apply, the kept bytes of resumed parts not
  // counted: what the rate is measured of.
  std::uint64_t fetched_ = 0;
  std::deque<std::size_t> finished_;
};

}  // namespace

base::Result<void, EngineError> download_overlapping(const DownloadWork& work,
                                                     const std::vector<std::size_t>& downloads,
                                                     JobContext& job, ProgressTracker& tracker,
                                                     std::uint64_t& placed,
                                                     std::vector<bool>& proven) {
  if (downloads.empty()) return {};
  const std::size_t workers = std::min(kOverlappingDownloads, downloads.size());
  // The downloads share the read-ahead one download would have, so a build
  // of large files holds no more in memory than before.
  EngineConfig shared = work.config;
  shared.downloader.uncapped_read_ahead_chunks =
      std::max(kCappedReadAheadChunks, work.config.downloader.uncapped_read_ahead_chunks / workers);
  // Under a cap they share it, and what each may hold ahead of it.
  shared.downloader.cap_sharers = workers;
  const DownloadWork overlapping{shared, work.root, work.manifest_address, work.manifest,
                                 work.build_folder};
  Batch batch(overlapping, downloads, workers, proven);
  std::vector<platform::Thread> threads;
  threads.reserve(workers);
  for (std::size_t s = 0; s < workers; ++s) {
    threads.push_back(platform::spawn_thread("download", platform::kJobThreadStackBytes,
                                             [&batch, s] { batch.serve(s); }));
  }
  auto result = batch.watch(job, tracker, placed);
  for (platform::Thread& thread : threads) thread.join();
  return result;
}

}  // namespace engine
