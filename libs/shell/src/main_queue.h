#pragma once

// Work handed to the main loop from any thread, run there in the order it
// was handed over. One idle source drains the whole queue, so two posts can
// never overtake each other.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace shell {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // False once the loop has ended: the task is dropped.
  bool post(std::function<void()> task);
  // Drops what is queued and refuses further posts.
  void close();

 private:
  static int drain(void* self);
  void run_queued();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace shell
