#pragma once

// The job flag: at most one job runs. It is taken by an atomic swap before
// the job's thread exists and cleared by that thread as its last step. And
// the runner that owns every thread the core starts.
//
// Each room starts its own jobs here, naming the job's kind (job_kind.h).
// The rooms below the state refresh reach it, and the look for a game that
// runs, through the hooks the top gives once at start: they cannot include
// what sits above them.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "launcher/core/app_link.h"
#include "launcher/jobs/job_runner.h"
#include "platform/busy_guard.h"

namespace launcher {

class JobRoom {
 public:
  // What the rooms below the refresh ask of the launcher above them.
  struct Hooks {
    // A state refresh as the current session's work; the caller holds the
    // flag.
    std::function<void(const AppHandle&)> refresh;
    // Waits for the flag, then refreshes; gives up when a game runs.
    std::function<void(const AppHandle&)> refresh_when_idle;
    // The same as work of `work`'s session, which gives up once it ends.
    std::function<void(const AppHandle&, const SessionWork&)> refresh_when_idle_for;
    // Whether a game runs, this launcher's or one started before it (which
    // it then watches); asked on the job's thread, as it looks through
    // the system's processes.
    std::function<bool(const AppHandle&)> game_runs;
  };

  JobRoom() = default;
  JobRoom(const JobRoom&) = delete;
  JobRoom& operator=(const JobRoom&) = delete;

  // Given once by the top, before the first thread starts.
  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // A job of either kind when no job runs: the flag is taken before the
  // thread exists and cleared as the body returns. False when one runs.
  bool start_job(SessionWork work, std::string name, JobRunner::SessionJobBody body);
  bool start_job(BuildWork work, std::string name, JobRunner::BuildJobBody body);
  // The same for a job on the game's install or for its session: on the
  // job's thread, before the body, a game that runs ends it without a word.
  bool start_game_job(const AppHandle& app, SessionWork work, std::string name,
                      JobRunner::SessionJobBody body);
  bool start_game_job(const AppHandle& app, BuildWork work, std::string name,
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

  // The hooks, for the rooms below the refresh.
  void refresh(const AppHandle& app) const;
  void refresh_when_idle(const AppHandle& app) const;
  void refresh_when_idle_for(const AppHandle& app, const SessionWork& work) const;
  bool game_runs(const AppHandle& app) const;

  // Its threads hold the launcher's state (JobRunner::hold_state_with), so
  // the state goes only once no thread of it runs (or, at the end of a test,
  // once the runner has been stopped).
  JobRunner& runner() { return jobs_; }

 private:
  std::atomic<bool> busy_{false};
  std::chrono::milliseconds idle_wait_{std::chrono::seconds(60)};
  Hooks hooks_;
  // Last: its threads end before the flag and the hooks they use go.
  JobRunner jobs_;
};

}  // namespace launcher
