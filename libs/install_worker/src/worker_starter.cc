/*
 * Each caller queues a pointer to a request on its own stack and sleeps. One thread takes requests
 * in order and fills in their results. The mutex guards the queue, results and ending flag.
 */
#include "worker_starter.h"

#include <utility>

namespace install_worker {

WorkerStarter::~WorkerStarter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

WorkerStarter::Started WorkerStarter::start(const platform::ProcessSpec& spec) {
  Request request{&spec, std::nullopt};
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    thread_ = platform::spawn_thread("worker starter", platform::kJobThreadStackBytes,
                                     [this] { serve(); });
  }
  waiting_.push_back(&request);
  // Callers and the thread wait on the same condition variable: waking just one could miss the
  // thread.
  changed_.notify_all();
  changed_.wait(lock, [&] { return request.started.has_value(); });
  return std::move(*request.started);
}

void WorkerStarter::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    Request* request = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    Started started = platform::start_process(*request->spec);
    lock.lock();
    // Set under the lock: once that is released, the caller may return and its request is gone.
    request->started.emplace(std::move(started));
    changed_.notify_all();
  }
}

}  // namespace install_worker
