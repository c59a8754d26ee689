#include "platform/thread.h"

#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/fatal.h"
#include "platform/locked.h"
#include "platform/os_error.h"

namespace platform {
namespace {

struct Start {
  std::string name;
  ThreadBody body;
};

void say_thread_ended(const std::string& name, const std::string& why) {
  const std::string line = "quennith-launcher: thread " + name + " ended: " + why + "\n";
  const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

extern "C" void* thread_entry(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_current_thread_name(start->name);
  // A failure ends this thread only, as a panic would; the body's locals
  // (guards, locks) are destroyed by the unwinding that brings us here.
  try {
    start->body();
  } catch (const LockPoisoned&) {
    say_thread_ended(start->name, "a lock it needed was poisoned");
  } catch (const std::exception& e) {
    say_thread_ended(start->name, e.what());
  } catch (...) {
    say_thread_ended(start->name, "an unknown exception");
  }
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() {
  detach();
}

void Thread::join() {
  if (!joinable_) return;
  joinable_ = false;
  ::pthread_join(handle_, nullptr);
}

void Thread::detach() {
  if (!joinable_) return;
  joinable_ = false;
  ::pthread_detach(handle_);
}

Thread spawn_thread(std::string name, std::size_t stack_bytes, ThreadBody body) {
  pthread_attr_t attr;
  int rc = ::pthread_attr_init(&attr);
  if (rc == 0) rc = ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t handle{};
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  if (rc == 0) rc = ::pthread_create(&handle, &attr, thread_entry, start.get());
  ::pthread_attr_destroy(&attr);
  // The launcher's one text for a thread it cannot have, whichever it is.
  if (rc != 0) fatal_error("failed to spawn thread");
  static_cast<void>(start.release());  // the thread owns it now
  return Thread(handle);
}

void set_current_thread_name(const std::string& name) {
  // Linux keeps 15 bytes and a NUL.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

bool on_main_thread() {
  return ::gettid() == ::getpid();
}

}  // namespace platform
