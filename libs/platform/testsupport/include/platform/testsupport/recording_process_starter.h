#pragma once

// A starter for tests: records every spec and starts nothing. Its children
// answer the exit status set when they were started (success by default),
// at once, or, while exits are held, once they are released, so a test can
// look at the launcher while "the game" runs.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace platform {

class RecordingProcessStarter final : public ProcessStarter {
 public:
  RecordingProcessStarter();
  base::Result<std::unique_ptr<ChildProcess>, OsError> start(const ProcessSpec& spec) override;

  // Makes every later start fail with `error`, until succeed_again().
  void fail_with(OsError error);
  void succeed_again();
  void set_exit_status(ExitStatus status);
  // Children's wait() blocks from now until release_exits().
  void hold_exits();
  void release_exits();
  std::vector<ProcessSpec> started() const;

  struct Gate;

 private:
  mutable std::mutex mutex_;
  std::vector<ProcessSpec> started_;
  std::optional<OsError> failure_;
  ExitStatus exit_status_;
  std::shared_ptr<Gate> gate_;
  pid_t next_id_ = 1000;
};

}  // namespace platform
