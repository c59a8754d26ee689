#include "launcher/jobs/job_runner.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace launcher {
namespace {

// The runner's number of the thread this code runs on; 0 off its threads.
thread_local std::uint64_t t_runner_thread = 0;

}  // namespace

struct JobRunner::State {
  struct Entry {
    std::uint64_t id = 0;
    bool cycle = false;
    bool job = false;
    bool ended = false;
    platform::Thread thread;
  };

  // Moves the entries of ended threads to `done`, whose threads are joined
  // once the lock is released.
  void reap_ended_locked(std::list<Entry>& done) {
    for (auto it = threads.begin(); it != threads.end();) {
      auto next = std::next(it);
      if (it->ended) done.splice(done.end(), threads, it);
      it = next;
    }
  }

  // Waits until every thread that `counts` has ended, but the caller's own:
  // a thread of this runner that waits for it would wait for itself.
  void wait_until_ended(bool (*counts)(const Entry&)) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return all_ended_locked(counts); });
  }
  bool wait_until_ended(bool (*counts)(const Entry&), std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return all_ended_locked(counts); });
  }
  bool all_ended_locked(bool (*counts)(const Entry&)) const {
    return std::none_of(threads.begin(), threads.end(), [&](const Entry& entry) {
      return !entry.ended && entry.id != t_runner_thread && counts(entry);
    });
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::list<Entry> threads;
  std::uint64_t next_id = 0;
  std::size_t flag_waiters = 0;
  JobRunner::StateHolder holder;
  std::size_t live = 0;
  bool stopping = false;
};

bool CycleStop::wait(std::chrono::milliseconds pause) const {
  JobRunner::State& state = *runner_->state_;
  std::unique_lock lock(state.mutex);
  return state.changed.wait_for(lock, pause, [&state] { return state.stopping; });
}

bool CycleStop::stopping() const {
  return runner_->stopping();
}

JobRunner::JobRunner() : state_(std::make_unique<State>()) {}

JobRunner::~JobRunner() {
  stop();
}

void JobRunner::hold_state_with(StateHolder holder) {
  std::lock_guard lock(state_->mutex);
  state_->holder = std::move(holder);
}

void JobRunner::start(std::string name, platform::ThreadBody body) {
  launch(std::move(name), ThreadKind::Thread, std::move(body));
}

void JobRunner::start(SessionWork work, std::string name, SessionThreadBody body) {
  launch(std::move(name), ThreadKind::Thread,
         [work = std::move(work), body = std::move(body)] { body(work); });
}

void JobRunner::start_taken_job(const SessionWork& /*work*/, std::string name,
                                platform::ThreadBody body) {
  launch(std::move(name), ThreadKind::Job, std::move(body));
}

bool JobRunner::start_job(SessionWork work, std::string name, std::atomic<bool>& busy,
                          SessionJobBody body) {
  auto guard = platform::BusyGuard::try_take(busy);
  if (!guard) return false;
  return launch(std::move(name), ThreadKind::Job,
                [work = std::move(work), body = std::move(body),
                 guard = std::move(*guard)]() mutable { body(work, std::move(guard)); });
}

bool JobRunner::start_job(BuildWork work, std::string name, std::atomic<bool>& busy,
                          BuildJobBody body) {
  auto guard = platform::BusyGuard::try_take(busy);
  if (!guard) return false;
  return launch(std::move(name), ThreadKind::Job,
                [work, body = std::move(body), guard = std::move(*guard)]() mutable {
                  body(work, std::move(guard));
                });
}

void JobRunner::start_cycle(std::string name, platform::ThreadBody body) {
  launch(std::move(name), ThreadKind::Cycle, std::move(body));
}

bool JobRunner::launch(std::string name, ThreadKind kind, platform::ThreadBody body) {
  std::list<State::Entry> done;
  {
    std::lock_guard lock(state_->mutex);
    // A launcher that is ending starts nothing more; the body (and a job
    // flag it holds) goes at once.
    if (state_->stopping) return false;
    state_->reap_ended_locked(done);
    State::Entry& entry = state_->threads.emplace_back();
    entry.id = ++state_->next_id;
    entry.cycle = kind == ThreadKind::Cycle;
    entry.job = kind == ThreadKind::Job;
    ++state_->live;
    const std::uint64_t id = entry.id;
    std::shared_ptr<const void> held = state_->holder ? state_->holder() : nullptr;
    // The thread counts as ended once the body has returned or thrown; the
    // platform's thread entry then drops what the body held.
    entry.thread = platform::spawn_thread(
        std::move(name), platform::kJobThreadStackBytes,
        [this, id, held = std::move(held), body = std::move(body)]() mutable {
          t_runner_thread = id;
          struct Ended {
            JobRunner* runner;
            std::uint64_t id;
            ~Ended() { runner->ended(id); }
          } ended_at_exit{this, id};
          body();
        });
  }
  for (State::Entry& entry : done) entry.thread.join();
  return true;
}

void JobRunner::ended(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  for (State::Entry& entry : state_->threads) {
    if (entry.id != id) continue;
    entry.ended = true;
    --state_->live;
    break;
  }
  state_->changed.notify_all();
}

std::optional<platform::BusyGuard> JobRunner::take_when_free(std::atomic<bool>& busy,
                                                             std::chrono::milliseconds limit,
                                                             const std::function<bool()>& give_up) {
  constexpr std::chrono::milliseconds kLongestTryPause{100};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(state_->mutex);
  ++state_->flag_waiters;
  state_->changed.notify_all();
  std::optional<platform::BusyGuard> taken;
  for (;;) {
    if (give_up && give_up()) break;
    if ((taken = platform::BusyGuard::try_take(busy))) break;
    const auto now = std::chrono::steady_clock::now();
    if (state_->stopping || now >= deadline) break;
    // A job of this runner notifies once it has cleared the flag, and the
    // flag is tried under the lock that notice takes, so its end is never
    // missed; the pause bound covers a holder that is not one of its jobs.
    state_->changed.wait_until(lock, std::min(deadline, now + kLongestTryPause));
  }
  --state_->flag_waiters;
  return taken;
}

void JobRunner::wait_until_idle() {
  state_->wait_until_ended([](const State::Entry& entry) { return !entry.cycle; });
}

void JobRunner::wait_for_jobs() {
  state_->wait_until_ended([](const State::Entry& entry) { return entry.job; });
}

bool JobRunner::wait_until_idle(std::chrono::milliseconds limit) {
  return state_->wait_until_ended([](const State::Entry& entry) { return !entry.cycle; }, limit);
}

bool JobRunner::wait_for_jobs(std::chrono::milliseconds limit) {
  return state_->wait_until_ended([](const State::Entry& entry) { return entry.job; }, limit);
}

void JobRunner::wait_for_threads() {
  state_->wait_until_ended([](const State::Entry& entry) { return !entry.cycle && !entry.job; });
}

void JobRunner::wait_for_flag_waiters(std::size_t count) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->flag_waiters == count; });
}

void JobRunner::request_stop() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->changed.notify_all();
}

void JobRunner::stop() {
  std::vector<State::Entry*> all;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    // Nothing is added or removed once stopping: the entries stay put while
    // their threads are waited for without the lock.
    for (State::Entry& entry : state_->threads) all.push_back(&entry);
  }
  for (State::Entry* entry : all) {
    // The last holder of the launcher's state can be one of these threads,
    // which then ends the runner itself: it cannot wait for its own end.
    if (entry->id == t_runner_thread) {
      entry->thread.detach();
    } else {
      entry->thread.join();
    }
  }
  std::lock_guard lock(state_->mutex);
  state_->threads.clear();
}

std::size_t JobRunner::live_threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

bool JobRunner::stopping() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopping;
}

}  // namespace launcher
