#pragma once

// The one way the launcher starts a thread: with a name (seen in ps, gdb
// and crash dumps) and an explicit stack size.

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// Every job and background thread.
inline constexpr std::size_t kJobThreadStackBytes = std::size_t{2} * 1024 * 1024;
// The shell's configuration thread, whose one large routine needs more.
inline constexpr std::size_t kConfigThreadStackBytes = std::size_t{8} * 1024 * 1024;

// What a thread runs: any callable, also one that only moves (a lambda that
// captures a BusyGuard or a child process).
class ThreadBody {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ThreadBody>>>
  ThreadBody(F&& f)  // NOLINT(google-explicit-constructor)
      : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}
  ThreadBody(ThreadBody&&) noexcept = default;
  ThreadBody& operator=(ThreadBody&&) noexcept = default;

  void operator()() { impl_->run(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <typename F>
  struct Impl final : Base {
    template <typename G, typename = std::enable_if_t<!std::is_same_v<std::decay_t<G>, Impl>>>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

// A started thread. Destroying a Thread that was not joined lets the thread
// run on (it is detached): the launcher ends without waiting for its
// threads.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return joinable_; }
  // Waits for the thread to end.
  void join();
  void detach();

 private:
  friend Thread spawn_thread(std::string name, std::size_t stack_bytes, ThreadBody body);
  explicit Thread(pthread_t handle) : handle_(handle), joinable_(true) {}

  pthread_t handle_{};
  bool joinable_ = false;
};

// Starts `body` on a new thread with `stack_bytes` of stack, named `name`
// (cut to the 15 bytes Linux keeps). A thread that cannot be created is a
// fatal error: the process ends with "failed to spawn thread".
//
// An exception that escapes `body` ends only this thread, after a line on
// standard error; locals of `body` are destroyed on the way out, so guards
// such as BusyGuard still run. A poisoned lock (LockPoisoned) ends the
// thread the same way.
Thread spawn_thread(std::string name, std::size_t stack_bytes, ThreadBody body);

// Names the calling thread (start-up names the main thread "main").
void set_current_thread_name(const std::string& name);

// True on the process's main thread.
bool on_main_thread();

}  // namespace platform
