#pragma once

// The last unexpected end of the game, awaiting the player's decision, and
// the one place the game's end is recorded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/crash/crash_room.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace launcher {

struct CoreRoom;

// The game's end goes to the log in the data folder and may raise the
// crash notice.
using GameExitRooms = RoomSet<CoreRoom, CrashRoom>;

// How the game's process ended, as the exit watch saw it.
using GameExit = base::Result<platform::ExitStatus, platform::OsError>;

// "Ok(ExitStatus(ExitStatus(N)))" with the exit code N in decimal, or
// "Err(...)" with the system error's debug form when the wait failed.
std::string game_exit_text(const GameExit& exit);
// The same for a known exit code: Windows codes reach 2^32 - 1.
std::string game_exit_code_text(std::uint32_t code);

// The game on `channel` has ended: "play {channel}: ended ({outcome})" goes
// to the log, and an end that is a crash (is_crash_exit) becomes the
// pending crash and offers the crash notice.
void record_game_exit(const AppHandle& app, const GameExitRooms& rooms, std::string_view channel,
                      const GameExit& exit);

}  // namespace launcher
