#pragma once

// The job flag: at most one job runs. It is taken by an atomic swap before
// the job's thread exists and cleared by that thread as its last step. And
// the runner that owns every thread the core starts.
//
// Each room starts its own jobs here, naming the job's kind (job_kind.h).
// What a room needs of the launcher above it (the refresh, the look for a
// game that runs) it declares in its own hooks, which the top fills.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "launcher/core/app_link.h"
#include "launcher/core/hook.h"
#include "launcher/jobs/job_runner.h"
#include "platform/busy_guard.h"

namespace launcher {

// Whether a game runs, this launcher's or one started before it (which it
// then watches); asked on the job's thread, as it looks through the
// system's processes.
using GameLook = std::function<bool(const AppHandle&)>;

class JobRoom {
 public:
  // `hold_state`: what each thread holds while it runs, the launcher's
  // state, so that the state goes only once no thread of it runs (or, at the
  // end of a test, once the runner has been stopped).
  explicit JobRoom(const Hook<std::shared_ptr<const void>()>& hold_state) {
    jobs_.hold_state_with(hold_state.function());
  }
  JobRoom(const JobRoom&) = delete;
  JobRoom& operator=(const JobRoom&) = delete;

  // A job of either kind when no job runs: the flag is taken before the
  // thread exists and cleared as the body returns. False when one runs.
  bool start_job(SessionWork work, std::string name, JobRunner::SessionJobBody body);
  bool start_job(BuildWork work, std::string name, JobRunner::BuildJobBody body);
  // The same for a job on the game's install or for its session: on the
  // job's thread, before the body, a game that `game_runs` finds ends it
  // without a word.
  bool start_game_job(const AppHandle& app, GameLook game_runs, SessionWork work, std::string name,
                      JobRunner::SessionJobBody body);
  bool start_game_job(const AppHandle& app, GameLook game_runs, BuildWork work, std::string name,
                      JobRunner::BuildJobBody body);

  bool job_running() const { return busy_.load(); }
  // The flag for a starter that finds its work on the way (the restore at
  // start); none while a job holds it.
  std::optional<platform::BusyGuard> take_job_flag();
  // The flag as soon as the job that holds it ends, within the idle wait;
  // none after that, when `give_up` says so, or when the runner stops.
  std::optional<platform::BusyGuard> take_job_flag_when_free(const std::function<bool()>& give_up);
  // How long take_job_flag_when_free waits: as long as 600 tries 100 ms
  // apart would. Set before the first thread starts; tests shorten it to
  // outlast it.
  void set_idle_wait(std::chrono::milliseconds wait) { idle_wait_ = wait; }

  // The runner's threads beside the jobs (job_runner.h), each holding the
  // launcher's state.
  void start(std::string name, platform::ThreadBody body) {
    jobs_.start(std::move(name), std::move(body));
  }
  void start(SessionWork work, std::string name, JobRunner::SessionThreadBody body) {
    jobs_.start(std::move(work), std::move(name), std::move(body));
  }
  void start_taken_job(const SessionWork& work, std::string name, platform::ThreadBody body) {
    jobs_.start_taken_job(work, std::move(name), std::move(body));
  }
  void start_cycle(std::string name, platform::ThreadBody body) {
    jobs_.start_cycle(std::move(name), std::move(body));
  }
  CycleStop cycle_stop() { return jobs_.cycle_stop(); }
  bool stopping() const { return jobs_.stopping(); }
  std::size_t live_threads() const { return jobs_.live_threads(); }
  void wait_until_idle() { jobs_.wait_until_idle(); }
  bool wait_until_idle(std::chrono::milliseconds limit) { return jobs_.wait_until_idle(limit); }
  void wait_for_jobs() { jobs_.wait_for_jobs(); }
  void wait_for_flag_waiters(std::size_t count) { jobs_.wait_for_flag_waiters(count); }
  // Wakes the cycles; nothing new starts. stop() then waits for every thread.
  void request_stop() { jobs_.request_stop(); }
  void stop() { jobs_.stop(); }

 private:
  std::atomic<bool> busy_{false};
  std::chrono::milliseconds idle_wait_{std::chrono::seconds(60)};
  // Last: its threads end before the flag they use goes.
  JobRunner jobs_;
};

}  // namespace launcher
