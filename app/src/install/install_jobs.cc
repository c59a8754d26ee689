// The jobs that change the installed game: install or update, repair and
// rollback. Each turns the launcher's state into the install engine's
// arguments, runs it in the install worker with the page's progress sink
// and the stop flag, and ends with the job report. There is no other way
// to run them: the product and the tests take the same one. The `busy`
// guard each receives is released when the job returns, whatever way it
// ends. They are build work: a sign-out meanwhile changes the account
// strip, never their progress.

#include "launcher/install/install_jobs.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "engine/apply.h"
#include "engine/check.h"
#include "engine/stage.h"
#include "install_worker/client.h"
#include "install_worker/worker_place.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/install/install_room.h"
#include "launcher/install/job_report.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/page/events.h"
#include "launcher/page/page_room.h"
#include "launcher/page/views.h"
#include "launcher/settings/settings_room.h"

namespace launcher {
namespace {

using install_worker::WorkerJob;
using install_worker::WorkerRequest;

// A job's engine configuration; when it cannot be made (the download base
// does not read as an address) the player sees the offline view, as for a
// server that does not answer.
std::optional<engine::EngineConfig> config_or_show_problem(const AppHandle& app,
                                                           const InstallJobRooms& rooms) {
  auto config = engine_context(rooms);
  if (config) return std::move(config).value();
  set_view(app, rooms.room<PageRoom>(),
           problem_view(engine::EngineError::no_answer(config.error()), std::nullopt));
  return std::nullopt;
}

// The kept check, when it is of `channel`. A check of another channel was
// kept by a refresh that ran before the channel changed: applying it would
// install that channel's build under this channel's folder.
engine::KeptCheck kept_check_of(const InstallRoom& room, const std::string& channel) {
  engine::KeptCheck kept = room.last_check();
  if (!kept || kept->manifest.channel != channel) return std::nullopt;
  return kept;
}

// The job in a worker started from the program found at start-up.
install_worker::WorkerEnd run_job(const InstallJobRooms& rooms, WorkerJob job,
                                  const engine::EngineConfig& config, std::string_view channel,
                                  engine::KeptCheck kept, engine::JobContext& context) {
  InstallRoom& install = rooms.room<InstallRoom>();
  // Whatever the job, it takes the worker a check started for the install
  // it offered (a worker serves any job), so that never two run at once.
  std::shared_ptr<ReadyWorker> ready = install.take_ready_worker();
  const FoundWorker found = install.job_worker();
  if (!found.program) {
    return {base::fail(engine::EngineError::io("running the install worker",
                                               platform::OsError::custom(found.refusal))),
            install_worker::WorkerTrouble::Unusable};
  }
  const WorkerRequest request =
      install_worker::worker_request(job, config, channel, std::move(kept));
  return install_worker::run_in_worker(*found.program, std::move(ready), request, context,
                                       config.downloader.limiter.get(), install.job_wake());
}

// The view whose button runs the job again, for a worker that ended before
// it answered: an update stays on offer, a repair stays a repair.
View again_view(WorkerJob job, const std::optional<std::string>& installed) {
  switch (job) {
    case WorkerJob::Apply:
      return worker_lost_view(installed ? ViewButton::Update : ViewButton::Install,
                              ViewAction::Apply);
    case WorkerJob::Repair:
      return worker_lost_view(ViewButton::Repair, ViewAction::Repair);
    case WorkerJob::Rollback:
    case WorkerJob::End:
      break;
  }
  return worker_lost_view(installed ? ViewButton::Play : ViewButton::Retry,
                          installed ? ViewAction::Play : ViewAction::Check);
}

// The job report of a job run in the worker.
View report_of(const InstallJobRooms& rooms, const engine::EngineConfig& config,
               std::string_view channel, std::string_view name, WorkerJob job,
               const install_worker::WorkerEnd& end, const manifest::Manifest* applied = nullptr) {
  switch (end.trouble) {
    case install_worker::WorkerTrouble::None:
      break;
    case install_worker::WorkerTrouble::Unusable:
      return worker_job_report(rooms, channel, name, end.result,
                               worker_unusable_view(installed_version(config, channel)));
    case install_worker::WorkerTrouble::Lost:
      return worker_job_report(rooms, channel, name, end.result,
                               again_view(job, installed_version(config, channel)));
  }
  return job_report(rooms, config, channel, name, end.result, applied);
}

}  // namespace

void apply_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork /*work*/) {
  InstallRoom& install = rooms.room<InstallRoom>();
  PageRoom& page = rooms.room<PageRoom>();
  const std::string channel = current_channel(rooms.room<SettingsRoom>());
  const engine::KeptCheck kept = kept_check_of(install, channel);
  if (!kept) {
    // Nothing to install yet: the refresh is the current session's work,
    // and this job's flag is held for it.
    install.refresh(app);
    return;
  }
  const std::optional<engine::EngineConfig> config = config_or_show_problem(app, rooms);
  if (!config) return;
  install.clear_stop_request();
  engine::JobContext job{install.engine_stop_flag(),
                         progress_sink(app, page, install.engine_stop_flag())};
  const install_worker::WorkerEnd end =
      run_job(rooms, WorkerJob::Apply, *config, channel, kept, job);
  show_job_report(app, rooms, [&] {
    return report_of(rooms, *config, channel, "apply", WorkerJob::Apply, end, &kept->manifest);
  });
}

namespace {

// Repair and rollback work on the current channel's build as it stands and
// differ only in the engine operation and the name their report carries.
void run_on_current_build(const AppHandle& app, const InstallJobRooms& rooms, std::string_view name,
                          WorkerJob operation) {
  const std::optional<engine::EngineConfig> config = config_or_show_problem(app, rooms);
  if (!config) return;
  InstallRoom& install = rooms.room<InstallRoom>();
  PageRoom& page = rooms.room<PageRoom>();
  const std::string channel = current_channel(rooms.room<SettingsRoom>());
  install.clear_stop_request();
  engine::JobContext job{install.engine_stop_flag(),
                         progress_sink(app, page, install.engine_stop_flag())};
  const install_worker::WorkerEnd end =
      run_job(rooms, operation, *config, channel, std::nullopt, job);
  show_job_report(app, rooms,
                  [&] { return report_of(rooms, *config, channel, name, operation, end); });
}

using InstallJob = void (*)(const AppHandle&, const InstallJobRooms&, BuildWork);

// The flag is taken by swap before the job's thread exists and cleared as
// the body returns; the job is build work of the game's install.
void start_install_job(const AppHandle& app, const InstallJobRooms& rooms, std::string name,
                       InstallJob body) {
  rooms.room<JobRoom>().start_game_job(
      app, rooms.room<InstallRoom>().game_look(), BuildWork{}, std::move(name),
      [app, rooms, body](BuildWork work, platform::BusyGuard) { body(app, rooms, work); });
}

}  // namespace

void repair_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork /*work*/) {
  run_on_current_build(app, rooms, "repair", WorkerJob::Repair);
}

void rollback_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork /*work*/) {
  run_on_current_build(app, rooms, "rollback", WorkerJob::Rollback);
}

void start_apply(const AppHandle& app, const InstallJobRooms& rooms) {
  start_install_job(app, rooms, "apply", apply_thread);
}

void start_repair(const AppHandle& app, const InstallJobRooms& rooms) {
  start_install_job(app, rooms, "repair", repair_thread);
}

void start_rollback(const AppHandle& app, const InstallJobRooms& rooms) {
  start_install_job(app, rooms, "rollback", rollback_thread);
}

void stop_job(const AppHandle& app, const StopRooms& rooms) {
  rooms.room<InstallRoom>().request_stop();
  // The job ends at its next look at the stop, or once its worker, which
  // may not answer, is ended: until its closing view the player sees that
  // the press was taken. A view that offers no Stop stays.
  change_view(app, rooms.room<PageRoom>(), [](const View& shown) -> std::optional<View> {
    if (!shown.can_stop) return std::nullopt;
    return stopping_view(shown.progress);
  });
}

void ready_install_worker(InstallRoom& install) {
  const FoundWorker found = install.job_worker();
  if (!found.program || install.holds_ready_worker()) return;
  // A worker that cannot start now is started again, or reported, by the
  // job itself.
  if (auto worker = install_worker::start_install_worker(*found.program)) {
    install.keep_ready_worker(*worker);
  }
}

void find_install_worker(const CoreRoom& core, InstallRoom& install,
                         const base::Result<std::filesystem::path, std::string>& launcher_program) {
  FoundWorker found;
  auto opened =
      launcher_program
          ? install_worker::WorkerProgram::open(
                install_worker::install_worker_path(*launcher_program))
          : base::Result<std::shared_ptr<const install_worker::WorkerProgram>, std::string>(
                base::fail(launcher_program.error()));
  if (opened) {
    found.program = std::move(opened).value();
  } else {
    found.refusal = std::move(opened).error();
    log_line(core.data_dir, "install jobs cannot run: " + found.refusal);
  }
  install.use_worker(std::move(found));
}

}  // namespace launcher
