#pragma once

// A process held by a descriptor (a pidfd): while it is held the process's
// number cannot pass to a new process, the descriptor becomes readable
// once the process has ended, so a wait for it can sit in poll() beside
// others and have a deadline, and a signal sent through it reaches that
// process only. The process need not be a child of this one; a child is
// left for its parent to collect.

#include <sys/types.h>

#include <chrono>

#include "base/result.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace platform {

class ProcessHandle {
 public:
  // Holds the process `id`, which must still run (or, a child, not be
  // collected yet): ESRCH when it is gone. Context: "watching process N".
  static base::Result<ProcessHandle, OsError> of(pid_t id);

  pid_t id() const { return id_; }
  // Readable (POLLIN) once the process has ended.
  int descriptor() const { return fd_.get(); }
  // Waits at most `limit` for the process to end; whether it has. Context:
  // "waiting for process N".
  base::Result<bool, OsError> wait_for_end(std::chrono::milliseconds limit) const;
  // The same, a wait that fails counted as no end: for a caller that then
  // kills the process.
  bool ended_within(std::chrono::milliseconds limit) const noexcept;
  // Ends the process at once (SIGKILL): it cannot catch, block or, stopped,
  // ignore it. Context: "ending a process".
  base::Result<void, OsError> kill() const;

 private:
  ProcessHandle(UniqueFd fd, pid_t id) : fd_(std::move(fd)), id_(id) {}
  UniqueFd fd_;
  pid_t id_;
};

}  // namespace platform
