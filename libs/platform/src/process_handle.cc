#include "platform/process_handle.h"

#include <poll.h>
#include <signal.h>

// glibc declares these without C linkage in the header's C++ view: a C++
// caller that includes it plainly refers to functions no library has.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <string>

namespace platform {

base::Result<ProcessHandle, OsError> ProcessHandle::of(pid_t id) {
  UniqueFd fd(::pidfd_open(id, 0U));
  if (!fd) return base::fail(OsError::last("watching process " + std::to_string(id)));
  return ProcessHandle(std::move(fd), id);
}

namespace {

// 1 once the process behind `fd` has ended within `limit`, 0 when it has
// not, -1 with errno when the wait fails. Allocates nothing, so a
// destructor may wait.
int wait_until_readable(int fd, std::chrono::milliseconds limit) noexcept {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + limit;
  pollfd watched{fd, POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

base::Result<bool, OsError> ProcessHandle::wait_for_end(std::chrono::milliseconds limit) const {
  const int ended = wait_until_readable(fd_.get(), limit);
  if (ended < 0) return base::fail(OsError::last("waiting for process " + std::to_string(id_)));
  return ended > 0;
}

bool ProcessHandle::ended_within(std::chrono::milliseconds limit) const noexcept {
  return wait_until_readable(fd_.get(), limit) > 0;
}

base::Result<void, OsError> ProcessHandle::kill() const {
  if (::pidfd_send_signal(fd_.get(), SIGKILL, nullptr, 0U) != 0) {
    return base::fail(OsError::last("ending a process"));
  }
  return {};
}

}  // namespace platform
