/*
 * Holds a process through a pidfd and uses that one descriptor both to wait for its end and to
 * kill it, so a process number reused after the open cannot redirect either call.
 */
#include "platform/process_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace platform {

base::Result<ProcessWatch, OsError> ProcessWatch::of(pid_t pid) {
  // Debian 12's C library has no wrapper for it; the kernel has it since 5.3.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return base::fail(OsError::last("watching process " + std::to_string(pid)));
  return ProcessWatch(UniqueFd(static_cast<int>(fd)));
}

bool ProcessWatch::ended_within(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Worked out afresh each round, so a signal that interrupts poll does not restart the full
    // limit. Past the deadline it is raised to 0, since poll takes a negative timeout as no limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd watched{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

base::Result<void, OsError> ProcessWatch::kill() const {
  if (::syscall(SYS_pidfd_send_signal, fd_.get(), SIGKILL, nullptr, 0) != 0) {
    return base::fail(OsError::last("ending a process"));
  }
  return {};
}

}  // namespace platform
