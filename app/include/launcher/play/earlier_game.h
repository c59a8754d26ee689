#pragma once

// A game this launcher did not start: one an earlier launcher left running
// (it closed on play, or ended while the game ran), or one the player
// started by hand from the install. The install engine finds it running
// from an installed build; the launcher then treats it as its own running
// game until it ends, so no second copy starts and no job touches the
// build it has open.

#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/jobs/job_flag.h"

namespace launcher {

struct CoreRoom;
class SettingsRoom;
class PageRoom;
class JobRoom;
class InstallRoom;
class PlayRoom;

// The look for a running game and the watch of one found: the engine's
// rooms to look with, the running game's flag, the view and the runner for
// the watch.
using GameRooms = RoomSet<CoreRoom, SettingsRoom, PageRoom, JobRoom, InstallRoom, PlayRoom>;

// Whether a game runs: the one this launcher started, or one the engine
// finds on any game channel. A game found so becomes the running game:
// `game_running` is set, the view shows "playing", and a watch of its own
// waits for its end, then clears the flag and refreshes the state. Reads
// files and processes: for job threads only.
bool game_runs(const AppHandle& app, const GameRooms& rooms);
// The same as a look to start a game job with.
GameLook game_look(const GameRooms& rooms);

}  // namespace launcher
