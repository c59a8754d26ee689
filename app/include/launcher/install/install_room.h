#pragma once

// What the checks and installs of the game keep between jobs.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/check.h"
#include "install_worker/client.h"
#include "launcher/core/app_link.h"
#include "launcher/core/hook.h"
#include "launcher/jobs/job_flag.h"
#include "manifest/keys.h"
#include "platform/locked.h"
#include "platform/unique_fd.h"

namespace launcher {

using install_worker::ReadyWorker;

// The install worker's program as the launcher found it at its start, or,
// when it found none it may run, why.
struct FoundWorker {
  std::shared_ptr<const install_worker::WorkerProgram> program;
  std::string refusal = "no install worker was looked for";
};

class InstallRoom {
 public:
  // What the install jobs ask of the launcher above them.
  struct Hooks {
    // A state refresh as the current session's work; the caller holds the
    // job flag.
    Hook<void(const AppHandle&)> refresh;
    // The look for a game that runs, before a job touches the install.
    Hook<bool(const AppHandle&)> game_runs;
  };

  explicit InstallRoom(Hooks hooks);

  void refresh(const AppHandle& app) const { hooks_.refresh(app); }
  GameLook game_look() const { return hooks_.game_runs.function(); }

  // The keys a build manifest must be signed with, a copy.
  std::vector<manifest::TrustedKey> trusted_keys() const { return trusted_keys_; }
  // Only before the whole state is shared: the local world's tests trust the world's
  // key in place of the built-in one.
  void replace_trusted_keys(std::vector<manifest::TrustedKey> keys) {
    trusted_keys_ = std::move(keys);
  }

  // The kept check, shared with whoever installs it, not copied.
  engine::KeptCheck last_check() const { return last_check_.get(); }
  void keep_check(engine::KeptCheck check) { last_check_.set(std::move(check)); }
  // Keeps `check` only when `still` holds, asked under the check's lock;
  // false when the check was dropped.
  bool keep_check_while(engine::KeptCheck check, const std::function<bool()>& still) {
    return last_check_.set_while(std::move(check), still);
  }
  // A changed channel makes the kept check another channel's.
  void forget_check() { last_check_.set(std::nullopt); }

  // Stop: the engine ends the job under way, and the refresh's fetches.
  void request_stop() {
    stop_requested_.store(true);
    wake_job();
  }
  // Tells the job under way to look at the stop and the cap again: its
  // thread waits on `job_wake()` beside its worker.
  void wake_job() const;
  int job_wake() const { return job_wake_.get(); }
  // Each install job starts unstopped.
  void clear_stop_request() { stop_requested_.store(false); }
  bool stop_requested() const { return stop_requested_.load(); }
  // The engine is handed the flag itself, which it reads while a job runs;
  // only the methods above change it.
  const std::atomic<bool>& engine_stop_flag() const { return stop_requested_; }

  // The program every install job's worker starts from, found once at
  // start-up (find_install_worker); until then, and when it was refused,
  // the jobs refuse to run.
  void use_worker(FoundWorker found) { job_worker_.set(std::move(found)); }
  FoundWorker job_worker() const { return job_worker_.get(); }

  // The worker started ahead of the next job (install_worker/client.h),
  // taken by the job, so that never two workers run; a worker let go ends.
  void keep_ready_worker(std::shared_ptr<ReadyWorker> worker) {
    ready_worker_.set(std::move(worker));
  }
  std::shared_ptr<ReadyWorker> take_ready_worker() {
    return ready_worker_.with([](std::shared_ptr<ReadyWorker>& kept) { return std::move(kept); });
  }
  bool holds_ready_worker() const {
    return ready_worker_.with(
        [](const std::shared_ptr<ReadyWorker>& kept) { return kept != nullptr; });
  }
  // Ends the worker started ahead, if one waits, and collects it, so that
  // nothing runs from the worker's file any more.
  void end_ready_worker() { install_worker::end_ready_worker(take_ready_worker()); }

 private:
  const Hooks hooks_;
  // The built-in key.
  std::vector<manifest::TrustedKey> trusted_keys_;
  // The verified manifest of the last successful check, which a later
  // install uses unchanged.
  platform::Locked<engine::KeptCheck> last_check_;
  // The engine's cancel flag: raised by Stop, cleared as an install job
  // starts.
  std::atomic<bool> stop_requested_{false};
  platform::Locked<FoundWorker> job_worker_;
  // An eventfd, raised by the stop and a changed cap.
  platform::UniqueFd job_wake_;
  platform::Locked<std::shared_ptr<ReadyWorker>> ready_worker_;
};

}  // namespace launcher
