#pragma once

// The job flag: at most one job runs. It is taken by an atomic swap before
// the job's thread exists and cleared by that thread as its last step. And
// the runner that owns every thread the core starts.

#include <atomic>

#include "launcher/jobs/job_runner.h"

namespace launcher {

struct JobRoom {
  std::atomic<bool> busy{false};
  // Its threads hold the launcher's state by reference count, so the state
  // goes only once no thread of it runs (or, at the end of a test, once the
  // runner has been stopped).
  JobRunner jobs;
};

}  // namespace launcher
