#pragma once

// A started child as a descriptor (a pidfd): it becomes readable once the
// child has ended, so a wait for it can sit in poll() beside others and
// have a deadline, and a signal sent through it reaches that child only,
// never a later process that took its number.

#include <sys/types.h>

#include <chrono>

#include "base/result.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace platform {

class ProcessWatch {
 public:
  // Watches the child `pid`, which its parent has not collected yet.
  static base::Result<ProcessWatch, OsError> of(pid_t pid);

  // Readable (POLLIN) once the child has ended.
  int descriptor() const { return fd_.get(); }
  // Waits at most `limit` for the child to end, leaving it for its parent
  // to collect; whether it has.
  bool ended_within(std::chrono::milliseconds limit) const;
  // Ends the child at once (SIGKILL): it cannot catch, block or, stopped,
  // ignore it.
  base::Result<void, OsError> kill() const;

 private:
  explicit ProcessWatch(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace platform
