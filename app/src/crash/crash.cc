#include "launcher/crash/crash.h"

#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/crash/crash_report.h"

namespace launcher {

std::string game_exit_code_text(std::uint32_t code) {
  return "Ok(ExitStatus(ExitStatus(" + std::to_string(code) + ")))";
}

// On Linux a process killed by a signal has no exit code of its own; it is
// reported as 128 + the signal number, as shells show it, so a game killed
// by SIGSEGV (11) ends with 139.
std::string game_exit_text(const GameExit& exit) {
  if (!exit) return "Err(" + exit.error().debug_text() + ")";
  return game_exit_code_text(exit->code());
}

void record_game_exit(const AppHandle& app, const GameExitRooms& rooms, std::string_view channel,
                      const GameExit& exit) {
  log_line(rooms.room<CoreRoom>().data_dir,
           "play " + std::string(channel) + ": ended (" + game_exit_text(exit) + ")");
  // The record keeps the code as a signed 32-bit number: a Windows code
  // such as 0xC0000005 reads as negative there.
  if (exit && is_crash_exit(exit->code())) {
    raise_crash(app, rooms.room<CrashRoom>(), std::string(channel),
                static_cast<std::int32_t>(exit->code()));
  }
}

}  // namespace launcher
