#pragma once

// The launcher's update of itself, as start-up, the commands, the state
// check and the update notice use it: the configuration built from the
// settings, the notice and how it is pushed, the cycle of the self-update
// thread, and installing a kept update now or at the next start.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/config.h"
#include "launcher/core/app_link.h"
#include "launcher/core/core_room.h"
#include "launcher/core/room_set.h"
#include "launcher/install/install_room.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/launcher_update/launcher_update_room.h"
#include "launcher/page/page_room.h"
#include "launcher/page/payloads.h"
#include "launcher/play/play_room.h"
#include "launcher/settings/settings_room.h"
#include "manifest/records.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "updater/config.h"
#include "updater/error.h"
#include "updater/files.h"
#include "updater/install.h"
#include "updater/kept.h"

namespace launcher {

using updater::KeptUpdate;
using updater::UpdaterConfig;
using updater::UpdaterError;

// The feed's configuration: the settings, the data folder (and its log) and
// where the feed lies.
using UpdateConfigRooms = RoomSet<CoreRoom, SettingsRoom, LauncherUpdateRoom>;
// Offering a kept update in the main view: unless the game runs.
using UpdateOfferRooms = RoomSet<PageRoom, PlayRoom, LauncherUpdateRoom>;
// The update thread's cycle: the configuration, then the notice and the offer.
using UpdateCycleRooms = RoomSet<CoreRoom, SettingsRoom, PageRoom, PlayRoom, LauncherUpdateRoom>;
// Installing the kept update: a job, never while a game runs from the
// install; a game found running becomes the running game, shown in the
// view.
using UpdateInstallRooms =
    RoomSet<CoreRoom, SettingsRoom, PageRoom, JobRoom, InstallRoom, PlayRoom, LauncherUpdateRoom>;

// The values built into this launcher: the built-in download base, the
// trusted key, and no plain http. A build made for the local world
// (QN_LOCAL_UPDATE_FEED) takes the base from QN_UPDATE_BASE instead and lets
// that base be plain http on this machine.
updater::BuiltIns launcher_update_built_ins(
    const platform::Environment& environment = platform::ProcessEnvironment());

// The configuration of the launcher channel `launcher_feed`; the error is
// the text to log.
base::Result<UpdaterConfig, std::string> updater_config(const std::filesystem::path& data_dir,
                                                        std::string_view launcher_feed);

// The same from the settings, with the shared bandwidth limiter; none after
// logging "launcher update: {}".
std::optional<UpdaterConfig> load_updater_config(UpdateConfigRooms rooms);

// The notice of a kept update: "scheduled" or "ready".
UpdateView update_ready_view(const manifest::LauncherRelease& release, bool scheduled);
// The notice an updater error gives, or none when the shown one stays.
std::optional<UpdateView> update_error_view(const UpdaterError& error);

// The notice while no update is offered ("none"; the home screen shows
// nothing). Its text is the Settings line: "This launcher is up to date."
// only once a feed check said so (it named this launcher or an older one,
// or the server answered that nothing is published), the download
// server's silence after a check that could not reach it, and nothing
// before the first check or when the check or a download could not tell.
UpdateView up_to_date_view();
// After a feed check that failed with no notice of its own.
UpdateView no_update_view(const UpdaterError& error);
// Shows `view` in place of a notice that offers nothing; a notice of an
// update, or of one refused, stays.
void settle_no_update(const AppHandle& app, LauncherUpdateRoom& room, UpdateView view);

// A copy of the kept update, taken under its lock.
std::optional<KeptUpdate> clone_kept_update(const LauncherUpdateRoom& room);

// `snapshot` with `message` in place, stored and pushed.
void set_update_message(const AppHandle& app, LauncherUpdateRoom& room, UpdateView snapshot,
                        std::string message);

// Shows a newly verified update, keeps it in place of any earlier one and
// offers it where the game build needs it.
void publish_ready_update(const AppHandle& app, UpdateOfferRooms rooms,
                          const std::filesystem::path& launcher_dir, KeptUpdate kept);

// Turns the main view "launcher_old" into "launcher_update" when the kept
// update is at least the launcher the build requires and the game is not
// running; otherwise changes nothing.
void offer_launcher_update(const AppHandle& app, UpdateOfferRooms rooms);

// What a download's progress reports need, for one download.
struct UpdateProgressSink {
  AppHandle app;
  LauncherUpdateRoom* room = nullptr;
  std::string version;
  platform::MonotonicTime last_report;
  platform::Clock* clock = &platform::system_clock();
};
// Pushes the "downloading" notice at most every 250 ms, and at completion.
void on_update_download_progress(UpdateProgressSink& sink, std::uint64_t done, std::uint64_t total);

// The self-update thread's steps: bringing back what an earlier run kept,
// one cycle (the feed check and, for a newer release, its download), and
// the wait between cycles, which ends after 21,600 s or at the first poll
// (once a second) that finds update_check_now raised.
void resume_update_at_start(const AppHandle& app, UpdateCycleRooms rooms);
void run_update_cycle(const AppHandle& app, UpdateCycleRooms rooms);
// A cycle that update_check_now asked for: it tells the page the notice it
// leaves even when that did not change, as the end of the look.
void run_asked_update_cycle(const AppHandle& app, UpdateCycleRooms rooms);
void wait_for_next_update_cycle(LauncherUpdateRoom& room, platform::Clock& clock);
// How a wait between cycles ended.
enum class UpdateWaitEnd { Deadline, Asked, Stopping };
// The same, with each one-second pause taken by `pause`, which answers true
// when the launcher is stopping.
UpdateWaitEnd wait_for_next_update_cycle(LauncherUpdateRoom& room, platform::Clock& clock,
                                         const std::function<bool(std::chrono::seconds)>& pause);

// Installs the kept update now: refused while the game runs or a job holds
// `busy`; otherwise a build job "launcher-install" starts the verified
// installer and ends the launcher. Returns at once.
void install_launcher_update(const AppHandle& app, UpdateInstallRooms rooms);

// Stores or removes the choice to install the kept update at the next
// start and shows it; without a kept update nothing happens.
void set_update_on_start(const AppHandle& app, UpdateConfigRooms rooms, bool on);

// The update thread: checks the launcher's feed at start, then every six
// hours or at once when asked, and keeps a newer release ready.
void launcher_update_thread(const AppHandle& app, UpdateCycleRooms rooms, const CycleStop& stop);

}  // namespace launcher
