#pragma once

// The job flag: at most one job runs. It is taken by an atomic swap before
// the job's thread exists and cleared by that thread as its last step. And
// the runner that owns every thread the core starts, with the stops that end
// a session's work when the session ends.

#include <atomic>
#include <chrono>

#include "launcher/jobs/job_runner.h"
#include "launcher/jobs/session_stops.h"

namespace launcher {

struct JobRoom {
  std::atomic<bool> busy{false};
  // How long a refresh asked for while a job runs waits for the flag (after
  // a sign-in): as long as 600 tries 100 ms apart would. Set before the
  // first thread starts; tests shorten it to outlast it.
  std::chrono::milliseconds idle_wait{std::chrono::seconds(60)};
  // The stop of each session's work, raised when the session ends.
  SessionStops session_stops;
  // Its threads hold the launcher's state by reference count, so the state
  // goes only once no thread of it runs (or, at the end of a test, once the
  // runner has been stopped).
  JobRunner jobs;
};

}  // namespace launcher
