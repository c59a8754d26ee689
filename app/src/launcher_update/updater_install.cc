// Installing a kept launcher update now, and the choice to install it at
// the next start. Never while the game runs or a job holds `busy`; the
// worker that starts the installer holds `busy` itself, so no job starts
// (and no game) while the installer is checked and handed over.

#include "launcher/core/log.h"
#include "launcher/install/install_room.h"
#include "launcher/jobs/job_kind.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/page/events.h"
#include "launcher/play/earlier_game.h"
#include "platform/busy_guard.h"
#include "wording/wording.h"

namespace launcher {
namespace {

// The worker's part: everything that reads files or processes.
void install_kept_update(const AppHandle& app, UpdateInstallRooms rooms,
                         const UpdateView& snapshot) {
  LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
  const CoreRoom& core = rooms.room<CoreRoom>();
  const auto refuse = [&](std::string_view key) {
    set_update_message(app, update, snapshot, wording::text(key));
  };
  // A game this launcher did not start is taken as its running game, as
  // for any job on the install: the view says "playing" until it ends, and
  // its end is told as the view that offers an action again.
  if (game_runs(app, rooms)) return refuse("update_close_game");
  const std::optional<KeptUpdate> kept = clone_kept_update(update);
  if (!kept) return;
  const std::optional<UpdaterConfig> config = load_updater_config(rooms);
  if (!config) return refuse("update_failed");

  // The installer may rewrite the install worker's file in place, which
  // the system refuses while a worker runs from it: the worker started
  // ahead of an install ends first. No other job holds one while this one
  // holds `busy`; should the installer not start, the next install starts
  // a worker of its own.
  rooms.room<InstallRoom>().end_ready_worker();
  auto started = updater::start_installer(*config, *kept);
  if (started) {
    log_line(core.data_dir, "launcher update: installing " + kept->release.version);
    // With no shell to take the exit, end now, as the window's own end does.
    if (!app || !app->exit(0)) end_launcher_now(0);
    return;
  }
  const UpdaterError& error = started.error();
  log_line(core.data_dir, "launcher update: the installer did not start: " + error.message());
  if (error.kind() == UpdaterError::Kind::SignatureRefused ||
      error.kind() == UpdaterError::Kind::Mismatch) {
    // The kept installer is not the signed one any more: forget it, so the
    // next feed check downloads it again.
    updater::clear_updates(config->launcher_dir);
    update.forget_kept_update();
    set_update(app, update, update_error_view(error).value_or(UpdateView{}));
    return;
  }
  refuse("update_failed");
}

}  // namespace

void install_launcher_update(const AppHandle& app, UpdateInstallRooms rooms) {
  LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
  const UpdateView snapshot = update.view();
  if (rooms.room<PlayRoom>().game_running()) {
    return set_update_message(app, update, snapshot, wording::text("update_close_game"));
  }
  // Build work: the launcher's own install goes on whoever is signed in.
  const bool started = rooms.room<JobRoom>().start_job(
      BuildWork{}, "launcher-install", [app, rooms, snapshot](BuildWork, platform::BusyGuard) {
        install_kept_update(app, rooms, snapshot);
      });
  if (!started) set_update_message(app, update, snapshot, wording::text("update_wait"));
}

void set_update_on_start(const AppHandle& app, UpdateConfigRooms rooms, bool on) {
  LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
  const std::optional<KeptUpdate> kept = clone_kept_update(update);
  if (!kept) return;
  const std::optional<UpdaterConfig> config = load_updater_config(rooms);
  if (!config) return;
  if (auto chosen = updater::set_install_on_start(config->launcher_dir, on); !chosen) {
    log_line(rooms.room<CoreRoom>().data_dir,
             "launcher update: the choice was not kept: " + chosen.error().message());
    set_update_message(app, update, update.view(), wording::text("settings_option_failed"));
    return;
  }
  set_update(app, update, update_ready_view(kept->release, on));
}

}  // namespace launcher
