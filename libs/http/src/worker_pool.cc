#include "worker_pool.h"

#include <chrono>

#include "platform/thread.h"

namespace http::detail {
namespace {

// How long an idle thread waits for another transfer before it ends.
constexpr std::chrono::seconds kIdleLife{5};

}  // namespace

WorkerPool::WorkerPool() : state_(std::make_shared<State>()) {}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

void WorkerPool::run(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    if (state_->idle > state_->tasks.size() - 1) {
      state_->wake.notify_one();
      return;
    }
  }
  // Nobody is free to take it: one more thread, named and on the 2 MiB
  // stack of every launcher thread (a transfer needs far less than the
  // system's 8 MiB default). It is detached because a transfer's owner
  // waits for the transfer itself, never for the thread.
  platform::spawn_thread("http transfer", platform::kJobThreadStackBytes, [state = state_] {
    serve(state);
  }).detach();
}

void WorkerPool::serve(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    while (!state->tasks.empty()) {
      std::function<void()> task = std::move(state->tasks.front());
      state->tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what the task holds goes before the thread waits
      lock.lock();
    }
    if (state->stopping) return;
    ++state->idle;
    const bool woken = state->wake.wait_for(
        lock, kIdleLife, [&] { return state->stopping || !state->tasks.empty(); });
    --state->idle;
    if (!woken || (state->stopping && state->tasks.empty())) return;
  }
}

}  // namespace http::detail
