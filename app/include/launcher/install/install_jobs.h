#pragma once

// The jobs that change the installed game: install or update, repair and
// rollback. Each is build work on the game's install: a game that runs
// when it would begin ends it without a word, and a sign-out meanwhile
// changes the account strip, never its progress; it ends on the view the
// refresh shows a signed-out player.

#include <filesystem>
#include <string>

#include "base/result.h"
#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/jobs/job_kind.h"

namespace launcher {

struct CoreRoom;
class SettingsRoom;
class PageRoom;
class JobRoom;
class InstallRoom;
class AccountRoom;

// What an install job reads and shows: the engine's rooms, the view, the
// job flag (with the refresh an apply with nothing to install asks for),
// and the account, whose session the closing view follows.
using InstallJobRooms =
    RoomSet<CoreRoom, SettingsRoom, PageRoom, JobRoom, InstallRoom, AccountRoom>;

// Each starts its job when no job runs; otherwise nothing.
void start_apply(const AppHandle& app, const InstallJobRooms& rooms);
void start_repair(const AppHandle& app, const InstallJobRooms& rooms);
void start_rollback(const AppHandle& app, const InstallJobRooms& rooms);

// The job bodies, run while the job holds the flag. Installs the build the
// last check found (refreshing first when none of the current channel is
// kept); applies the current build's saved manifest again; makes the
// previous build current again. Whoever is signed in, or nobody, they show
// every progress report; the closing view follows the session (job_report.h).
void apply_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork work);
void repair_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork work);
void rollback_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork work);

// What Stop changes: the stop flag and the view.
using StopRooms = RoomSet<PageRoom, InstallRoom>;
// Stop: the job or check under way ends at its next look at the flag; the
// view, while it offers Stop, says at once that it is stopping.
void stop_job(const AppHandle& app, const StopRooms& rooms);

// Starts the worker of the next install ahead of it, when the program runs
// its jobs in workers and none is waiting yet: a check that offers a build
// calls it, so that the player's press finds the worker loaded and the job
// starts at once.
void ready_install_worker(InstallRoom& install);

// Opens the install worker of `launcher_program` (the launcher's own
// program, or why it could not be found), where install_worker_path puts
// it, once, at start-up: every job's worker then starts from the file
// opened now. A file that may not run is logged ("install jobs cannot run:
// {why}"), and every job then shows that the launcher must be started
// again.
void find_install_worker(const CoreRoom& core, InstallRoom& install,
                         const base::Result<std::filesystem::path, std::string>& launcher_program);

}  // namespace launcher
