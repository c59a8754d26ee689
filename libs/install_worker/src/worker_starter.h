#pragma once

// The one thread a program's workers are started from. A worker asks the
// kernel to kill it when its parent ends, and the kernel takes for that
// parent the thread that started it, not the launcher's process: a worker
// started from a job's thread would be killed as that job ends (the check's
// thread starts the worker ahead of an install, then ends). So every start
// is handed to this thread, which lives while the program opened at the
// launcher's start or any worker started from it is held: for a launcher,
// until its end.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace install_worker {

class WorkerStarter {
 public:
  using Started = base::Result<std::unique_ptr<platform::ChildProcess>, platform::OsError>;

  WorkerStarter() = default;
  WorkerStarter(const WorkerStarter&) = delete;
  WorkerStarter& operator=(const WorkerStarter&) = delete;
  // Waits for the thread, which ends once no start waits.
  ~WorkerStarter();

  // Starts `spec` on the starter's thread, begun at the first start, and
  // waits for it; the descriptors `spec` names stay the caller's.
  Started start(const platform::ProcessSpec& spec);

 private:
  struct Request {
    const platform::ProcessSpec* spec;
    std::optional<Started> started;
  };
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request*> waiting_;
  bool ending_ = false;
  platform::Thread thread_;
};

}  // namespace install_worker
