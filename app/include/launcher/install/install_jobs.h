#pragma once

// The jobs that change the installed game: install or update, repair and
// rollback. Each is build work on the game's install: a game that runs
// when it would begin ends it without a word, and a sign-out meanwhile
// changes the account strip, never what it shows.

#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/jobs/job_kind.h"

namespace launcher {

struct CoreRoom;
class SettingsRoom;
class PageRoom;
class JobRoom;
class InstallRoom;

// What an install job reads and shows: the engine's rooms, the view, and
// the job flag (with the refresh an apply with nothing to install asks for).
using InstallJobRooms = RoomSet<CoreRoom, SettingsRoom, PageRoom, JobRoom, InstallRoom>;

// Each starts its job when no job runs; otherwise nothing.
void start_apply(const AppHandle& app, const InstallJobRooms& rooms);
void start_repair(const AppHandle& app, const InstallJobRooms& rooms);
void start_rollback(const AppHandle& app, const InstallJobRooms& rooms);

// The job bodies, run while the job holds the flag. Installs the build the
// last check found (refreshing first when none of the current channel is
// kept); applies the current build's saved manifest again; makes the
// previous build current again. Whoever is signed in, or nobody, they show
// every report and their closing view.
void apply_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork work);
void repair_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork work);
void rollback_thread(const AppHandle& app, const InstallJobRooms& rooms, BuildWork work);

}  // namespace launcher
