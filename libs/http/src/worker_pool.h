#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace http::detail {

// The threads that run an agent's streamed transfers. A thread that has
// finished one transfer waits a while for the next instead of ending, so a
// build of many small files does not start and tear down a thread per file.
// Idle threads end by themselves after a few seconds, or soon after the
// pool is dropped.
class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on an idle thread of the pool, or on a new one.
  void run(std::function<void()> task);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void serve(const std::shared_ptr<State>& state);

  // Shared with the threads, which may outlive the pool by one task.
  std::shared_ptr<State> state_;
};

}  // namespace http::detail
