#pragma once

// The play job: a launch code from the gateway, the install engine's checks
// and start of the game, and the watch that waits for the game to end.

#include <string>

#include "engine/launch.h"
#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/jobs/job_kind.h"

namespace launcher {

struct CoreRoom;
class SettingsRoom;
class PageRoom;
class JobRoom;
class AccountRoom;
class InstallRoom;
class CrashRoom;
class PlayRoom;

// What the play job reaches: the session it is work of, the engine's rooms,
// the view, the crash notice it clears and the running game it marks.
using PlayRooms = RoomSet<CoreRoom, SettingsRoom, PageRoom, JobRoom, AccountRoom, InstallRoom,
                          CrashRoom, PlayRoom>;

// The play job, as work of the session that is current, when no job runs;
// otherwise nothing.
void start_play(const AppHandle& app, const PlayRooms& rooms);

// Starts the game from the current build, with a launch code when a
// gateway gives one, and leaves the exit watch waiting for it. Session work
// until the game's process exists: no game starts for a session that has
// ended by then.
void play_thread(const AppHandle& app, const PlayRooms& rooms, const SessionWork& work);
// Waits for the game to end, records how, and refreshes the state.
void game_exit_watch_thread(const AppHandle& app, const PlayRooms& rooms,
                            const std::string& channel, engine::GameProcess game);

}  // namespace launcher
