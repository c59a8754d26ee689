#pragma once

// The job flag: at most one job runs. It is taken by an atomic swap before
// the job's thread exists and cleared by that thread as its last step.

#include <atomic>

namespace launcher {

struct JobRoom {
  std::atomic<bool> busy{false};
};

}  // namespace launcher
