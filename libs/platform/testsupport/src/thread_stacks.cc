/*
 * Lists the process's other threads with their names and stack sizes, and polls until a thread
 * sits in a blocking wait. /proc/self/task gives thread ids and names, but the stack size needs a
 * pthread_t, which only the thread itself can supply here. So thread_stacks() signals one thread
 * at a time, and tell_handle, running on that thread, writes its handle through g_answer and posts
 * g_answered.
 */
#include "platform/testsupport/thread_stacks.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace platform::testing {
namespace {

std::atomic<pthread_t*> g_answer{nullptr};
sem_t g_answered;

// The handle is written before the post, so the waiter reads a finished value; sem_post may be
// called from a signal handler.
void tell_handle(int /*signal*/) {
  pthread_t* answer = g_answer.load();
  if (answer == nullptr) return;
  *answer = ::pthread_self();
  ::sem_post(&g_answered);
}

std::string first_line_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether `signal` is in the thread's blocked set (SigBlk of its status).
bool blocks(pid_t tid, int signal) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("SigBlk:")) continue;
    // The prefix is 7 characters long and the rest is hexadecimal. Signal n is bit n - 1, so
    // signal 1 is the lowest bit.
    const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1U;
  }
  return false;
}

bool answered_within(std::chrono::seconds limit) {
  // sem_timedwait takes an absolute CLOCK_REALTIME time, so retrying after EINTR does not extend
  // the limit.
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += limit.count();
  while (::sem_timedwait(&g_answered, &deadline) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

std::vector<ThreadStack> thread_stacks() {
  // The signal's handler, the semaphore and the answer pointer are shared by the whole process, so
  // two calls must not overlap.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  const int signal = SIGRTMAX - 1;
  ::sem_init(&g_answered, 0, 0);
  struct sigaction ask {};
  struct sigaction before {};
  ask.sa_handler = tell_handle;
  ask.sa_flags = SA_RESTART;
  sigemptyset(&ask.sa_mask);
  ::sigaction(signal, &ask, &before);

  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  std::vector<ThreadStack> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    if (tid == self) continue;
    ThreadStack thread{tid, first_line_of(entry.path() / "comm"), 0};
    // A thread that blocks the signal would not run the handler and would cost the full ten
    // seconds. It is still listed, with stack_bytes left at 0.
    if (!blocks(tid, signal)) {
      pthread_t handle{};
      g_answer.store(&handle);
      if (::syscall(SYS_tgkill, ::getpid(), tid, signal) == 0 &&
          answered_within(std::chrono::seconds(10))) {
        pthread_attr_t attr;
        if (::pthread_getattr_np(handle, &attr) == 0) {
          ::pthread_attr_getstacksize(&attr, &thread.stack_bytes);
          ::pthread_attr_destroy(&attr);
        }
      }
      // The handle goes out of scope with this block, so the pointer to it is cleared first.
      g_answer.store(nullptr);
    }
    threads.push_back(std::move(thread));
  }
  ::sigaction(signal, &before, nullptr);
  ::sem_destroy(&g_answered);
  return threads;
}

bool wait_until_waiting_for_io(pid_t tid, int limit_seconds) {
  // x86-64 and arm64 system call numbers of the blocking waits.
  const long waits[] = {
#ifdef SYS_poll
      SYS_poll,
#endif
#ifdef SYS_select
      SYS_select,
#endif
#ifdef SYS_epoll_wait
      SYS_epoll_wait,
#endif
      SYS_ppoll,      SYS_pselect6, SYS_epoll_pwait};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  const std::string file = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  // Looks every 5 ms at the call number that starts the file. A limit of 0 returns false without
  // looking.
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    if (!in) return false;
    long number = -1;
    in >> number;
    for (long wait : waits) {
      if (number == wait) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace platform::testing
