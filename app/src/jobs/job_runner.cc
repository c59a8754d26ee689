#include "launcher/jobs/job_runner.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace launcher {
namespace {

// The runner's number of the thread this code runs on; 0 off its threads.
thread_local std::uint64_t t_runner_thread = 0;

}  // namespace

bool CycleStop::wait(std::chrono::milliseconds pause) const {
  std::unique_lock lock(runner_->mutex_);
  return runner_->changed_.wait_for(lock, pause, [this] { return runner_->stopping_; });
}

bool CycleStop::stopping() const {
  return runner_->stopping();
}

JobRunner::~JobRunner() {
  stop();
}

void JobRunner::start(std::string name, platform::ThreadBody body) {
  launch(std::move(name), Kind::Thread, std::move(body));
}

void JobRunner::start_taken_job(std::string name, platform::ThreadBody body) {
  launch(std::move(name), Kind::Job, std::move(body));
}

bool JobRunner::start_job(std::string name, std::atomic<bool>& busy, JobBody body) {
  auto guard = platform::BusyGuard::try_take(busy);
  if (!guard) return false;
  return launch(
      std::move(name), Kind::Job,
      [body = std::move(body), guard = std::move(*guard)]() mutable { body(std::move(guard)); });
}

void JobRunner::start_cycle(std::string name, platform::ThreadBody body) {
  launch(std::move(name), Kind::Cycle, std::move(body));
}

bool JobRunner::launch(std::string name, Kind kind, platform::ThreadBody body) {
  std::list<Entry> done;
  {
    std::lock_guard lock(mutex_);
    // A launcher that is ending starts nothing more; the body (and a job
    // flag it holds) goes at once.
    if (stopping_) return false;
    reap_ended_locked(done);
    Entry& entry = threads_.emplace_back();
    entry.id = ++next_id_;
    entry.cycle = kind == Kind::Cycle;
    entry.job = kind == Kind::Job;
    ++live_;
    if (!entry.cycle) ++running_jobs_and_threads_;
    if (entry.job) ++running_jobs_;
    const std::uint64_t id = entry.id;
    // The thread counts as ended once the body has returned or thrown; the
    // platform's thread entry then drops what the body held.
    entry.thread = platform::spawn_thread(std::move(name), platform::kJobThreadStackBytes,
                                          [this, id, body = std::move(body)]() mutable {
                                            t_runner_thread = id;
                                            struct Ended {
                                              JobRunner* runner;
                                              std::uint64_t id;
                                              ~Ended() { runner->ended(id); }
                                            } ended_at_exit{this, id};
                                            body();
                                          });
  }
  for (Entry& entry : done) entry.thread.join();
  return true;
}

void JobRunner::ended(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  for (Entry& entry : threads_) {
    if (entry.id != id) continue;
    entry.ended = true;
    --live_;
    if (!entry.cycle) --running_jobs_and_threads_;
    if (entry.job) --running_jobs_;
    break;
  }
  changed_.notify_all();
}

void JobRunner::reap_ended_locked(std::list<Entry>& done) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    auto next = std::next(it);
    if (it->ended) done.splice(done.end(), threads_, it);
    it = next;
  }
}

std::optional<platform::BusyGuard> JobRunner::take_when_free(std::atomic<bool>& busy,
                                                             std::chrono::milliseconds limit,
                                                             const std::function<bool()>& give_up) {
  constexpr std::chrono::milliseconds kLongestTryPause{100};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  ++flag_waiters_;
  changed_.notify_all();
  std::optional<platform::BusyGuard> taken;
  for (;;) {
    if (give_up && give_up()) break;
    if ((taken = platform::BusyGuard::try_take(busy))) break;
    const auto now = std::chrono::steady_clock::now();
    if (stopping_ || now >= deadline) break;
    // A job of this runner notifies once it has cleared the flag, and the
    // flag is tried under the lock that notice takes, so its end is never
    // missed; the pause bound covers a holder that is not one of its jobs.
    changed_.wait_until(lock, std::min(deadline, now + kLongestTryPause));
  }
  --flag_waiters_;
  return taken;
}

void JobRunner::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] {
    // A thread of this runner that waits for it would wait for itself.
    std::size_t own = 0;
    for (const Entry& entry : threads_) {
      if (entry.id == t_runner_thread && !entry.ended && !entry.cycle) own = 1;
    }
    return running_jobs_and_threads_ == own;
  });
}

void JobRunner::wait_for_jobs() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] {
    std::size_t own = 0;
    for (const Entry& entry : threads_) {
      if (entry.id == t_runner_thread && !entry.ended && entry.job) own = 1;
    }
    return running_jobs_ == own;
  });
}

void JobRunner::wait_for_flag_waiters(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return flag_waiters_ == count; });
}

void JobRunner::request_stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

void JobRunner::stop() {
  std::vector<Entry*> all;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    // Nothing is added or removed once stopping: the entries stay put while
    // their threads are waited for without the lock.
    for (Entry& entry : threads_) all.push_back(&entry);
  }
  for (Entry* entry : all) {
    // The last holder of the launcher's state can be one of these threads,
    // which then ends the runner itself: it cannot wait for its own end.
    if (entry->id == t_runner_thread) {
      entry->thread.detach();
    } else {
      entry->thread.join();
    }
  }
  std::lock_guard lock(mutex_);
  threads_.clear();
}

std::size_t JobRunner::live_threads() const {
  std::lock_guard lock(mutex_);
  return live_;
}

bool JobRunner::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

}  // namespace launcher
