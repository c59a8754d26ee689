/*
 * Hands tasks to GLib's default main loop: post queues them and adds an idle source when none is
 * waiting, and drain runs the batch.
 */
#include "main_queue.h"

#include <glib.h>

namespace shell {

bool MainQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    // The source holds the queue alive until it has run.
    auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, keep,
                    [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
  }
  return true;
}

void MainQueue::close() {
  // Declared outside the lock so the tasks are destroyed after it is released; their destructors
  // may then call post.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
}

int MainQueue::drain(void* self) {
  (*static_cast<std::shared_ptr<MainQueue>*>(self))->run_queued();
  return G_SOURCE_REMOVE;
}

void MainQueue::run_queued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Cleared before the batch runs, so a task that posts again schedules a new source.
    scheduled_ = false;
    if (closed_) return;
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
}

}  // namespace shell
