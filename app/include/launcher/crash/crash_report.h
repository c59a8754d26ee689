#pragma once

// The game's crashes: what counts as one, the crash notice it raises, and
// the crash-report record assembled behind the notice's Send. The record
// is never sent anywhere: this launcher is built without crash reports, so
// it is put together, discarded, and the notice says it could not be sent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/app_link.h"
#include "launcher/core/room_set.h"
#include "launcher/crash/crash.h"
#include "platform/environment.h"

namespace launcher {

class SettingsRoom;
class JobRoom;
class InstallRoom;

// What the crash-report record is made of: the data folder's log and the
// computer, the install id, and the engine's rooms to read the installed
// build with.
using CrashRecordRooms = RoomSet<CoreRoom, SettingsRoom, InstallRoom>;
// The report behind the notice's Send: the record's rooms, the pending
// crash and its notice, and the runner its thread runs on.
using CrashReportRooms = RoomSet<CoreRoom, SettingsRoom, JobRoom, InstallRoom, CrashRoom>;

// True when the game's exit code means it crashed: on Linux a game killed
// by SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT, which the exit watch
// reports as 128 + the signal's number; and the codes with which Windows
// ends a process on an unhandled exception (0xC0000000 and above, such as
// 0xC0000005 for an access violation).
bool is_crash_exit(std::uint32_t exit_code);

// Keeps the crash of the game on `channel` as the pending crash, stamped
// now, and offers the crash notice.
void raise_crash(const AppHandle& app, CrashRoom& room, std::string channel,
                 std::optional<std::int32_t> exit_code);

// The line that starts at `at` (0 or just after a line feed) is the log
// line of a game start: it holds " play " and ends with ": started", a
// carriage return before its line feed not counted.
bool is_play_start_line(std::string_view text, std::size_t at);

// The part of a launcher log tail from its last game start on; the whole
// tail when it has none.
std::string_view since_last_game_start(std::string_view tail);

// Where the game client keeps its log: Quennith/Saved/Logs/Quennith.log in
// the user's local application-data folder.
std::optional<std::filesystem::path> client_log_file(const platform::Environment& env);

// The crash-report record (schema 1) for `crash`, as compact JSON with its
// keys in ascending order: the installed build of the crash's channel, the
// redacted tails of the game's and the launcher's logs, and the system's
// description and graphics. Every failure to read gives its fallback.
std::string crash_report_record(const CrashRecordRooms& rooms, const PendingCrash& crash,
                                const platform::Environment& env);

// The thread behind the crash notice's Send: with a pending crash, shows
// "sending", assembles the record, logs that it was not sent, and shows
// "failed". The pending crash stays. Without one it does nothing at all.
void crash_report_thread(const AppHandle& app, const CrashReportRooms& rooms);
// Starts that thread on the runner, beside any job.
void start_crash_report(const AppHandle& app, const CrashReportRooms& rooms);

}  // namespace launcher
