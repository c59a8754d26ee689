/*
 * Carries a game crash from the exit code to a JSON record. raise_crash keeps the pending crash
 * and shows the offer; start_crash_report starts a thread that reads the pending crash, shows the
 * sending view, builds the record from the logs, the installed build and the computer, then logs
 * that it was not sent and shows the failed view. Both log texts pass through redact before they
 * enter the record.
 */
#include "launcher/crash/crash_report.h"

#include <array>
#include <chrono>

#include "engine/installed_build.h"
#include "json/writer.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "launcher/settings/settings_room.h"
#include "manifest/time.h"
#include "platform/known_folders.h"
#include "system/computer.h"
#include "system/redact.h"
#include "system/tail.h"

namespace launcher {
namespace {

namespace system = qn::system;

// Limits on how much is read from the end of each log, so a huge log cannot fill the memory.
constexpr std::uint64_t kClientLogBytes = 4ull * 1024 * 1024;
constexpr std::uint64_t kLauncherLogBytes = 512ull * 1024;
constexpr std::string_view kNotSent =
    "crash report not sent: this launcher was built without crash reports";

// The signals whose end is a crash, as 128 + their numbers: SIGILL 4,
// SIGABRT 6, SIGBUS 7, SIGFPE 8, SIGSEGV 11.
constexpr std::array<std::uint32_t, 5> kCrashSignalExits = {132, 134, 135, 136, 139};
// Windows reports an unhandled exception as an exit code in this range, for example 0xC0000005 for
// an access violation.
constexpr std::uint32_t kWindowsExceptionCodes = 0xC0000000;

// Either field may be empty, and the record then holds null for it.
struct ClientBuild {
  std::optional<std::uint64_t> build;
  std::optional<std::string> version;
};

// A failing config, an unreadable build and no build at all end alike in empty fields: the report
// is still made without them.
ClientBuild installed_client(const EngineRooms& rooms, std::string_view channel) {
  auto config = engine_context(rooms);
  if (!config) return {};
  auto installed = engine::installed_build(*config, channel);
  if (!installed || !*installed) return {};
  return ClientBuild{(*installed)->build, (*installed)->manifest.version};
}

}  // namespace

// Only the listed signals count, so a game ended by SIGKILL (137) or SIGTERM (143) is no crash.
bool is_crash_exit(std::uint32_t exit_code) {
  for (std::uint32_t code : kCrashSignalExits) {
    if (exit_code == code) return true;
  }
  // The comparison is unsigned, so an exit code of -1, which is 0xFFFFFFFF here, counts as a crash
  // too.
  return exit_code >= kWindowsExceptionCodes;
}

void raise_crash(const AppHandle& app, CrashRoom& room, std::string channel,
                 std::optional<std::int32_t> exit_code) {
  // Kept before the offer is shown, so that a report started from the offer finds the crash.
  room.keep_pending_crash(PendingCrash{
      std::move(channel), manifest::format_time(std::chrono::system_clock::now()), exit_code});
  set_crash(app, room, crash_offer_view());
}

// Tells whether the line that begins at `at` records a game start. `at` must not lie past the end
// of the text, or substr throws.
bool is_play_start_line(std::string_view text, std::size_t at) {
  std::string_view line = text.substr(at);
  line = line.substr(0, line.find('\n'));
  // The sizes differ only if a line feed was found, so '\r' is dropped as part of "\r\n" but kept
  // where the text just stops.
  if (line.size() != text.size() - at && line.ends_with('\r')) line.remove_suffix(1);
  // Both parts are needed: a line such as "play main: ended (...)" names a game but does not start
  // one.
  return line.find(" play ") != std::string_view::npos && line.ends_with(": started");
}

// Walks the lines forwards and remembers the last start. Without one the whole tail is returned,
// as the start may lie before the part that was read.
std::string_view since_last_game_start(std::string_view tail) {
  std::optional<std::size_t> last;
  for (std::size_t at = 0; at < tail.size();) {
    if (is_play_start_line(tail, at)) last = at;
    const std::size_t line_feed = tail.find('\n', at);
    if (line_feed == std::string_view::npos) break;
    at = line_feed + 1;
  }
  return last ? tail.substr(*last) : tail;
}

// None when there is no local app data folder; the record then carries an empty client log.
std::optional<std::filesystem::path> client_log_file(const platform::Environment& env) {
  auto folder = platform::local_app_data(env);
  if (!folder) return std::nullopt;
  return *folder / "Quennith" / "Saved" / "Logs" / "Quennith.log";
}

std::string crash_report_record(const CrashRecordRooms& rooms, const PendingCrash& crash,
                                const platform::Environment& env) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  const std::string install_id = rooms.room<SettingsRoom>().settings().install_id;
  const ClientBuild client = installed_client(rooms, crash.channel);
  const auto client_log_path = client_log_file(env);
  const std::string client_log =
      client_log_path ? system::read_tail(*client_log_path, kClientLogBytes) : "";
  const std::string launcher_log = system::read_tail(log_file(core.data_dir), kLauncherLogBytes);
  const std::string description = core.computer->description();
  const std::vector<std::string> graphics = core.computer->graphics();

  // The keys are written in alphabetical order. Unknown values are written as null rather than
  // left out, so each record has the same keys.
  json::Writer w;
  w.begin_object();
  w.key("build");
  client.build ? w.unsigned_integer(*client.build) : w.null();
  w.key("channel");
  w.string(crash.channel);
  w.key("client_log");
  w.string(system::redact(client_log, env));
  w.key("client_version");
  client.version ? w.string(*client.version) : w.null();
  w.key("crashed_at");
  w.string(crash.crashed_at);
  w.key("exit_code");
  // Signed, so 0xC0000005 stands in the record as -1073741819.
  crash.exit_code ? w.signed_integer(*crash.exit_code) : w.null();
  w.key("gpus");
  w.begin_array();
  for (const std::string& entry : graphics) w.string(entry);
  w.end_array();
  w.key("install_id");
  w.string(install_id);
  w.key("launcher_log");
  // Cut to the last game start before redacting, so lines about earlier games stay out of the
  // record.
  w.string(system::redact(since_last_game_start(launcher_log), env));
  w.key("launcher_version");
  w.string(QN_VERSION);
  w.key("schema");
  w.unsigned_integer(1);
  // The key keeps the record's name for the system's description.
  w.key("windows");
  w.string(description);
  w.end_object();
  return w.take();
}

void crash_report_thread(const AppHandle& app, const CrashReportRooms& rooms) {
  CrashRoom& room = rooms.room<CrashRoom>();
  const std::optional<PendingCrash> crash = room.pending_crash();
  // Without a pending crash the thread ends here and leaves the shown view as it is.
  if (!crash) return;
  set_crash(app, room, crash_sending_view());
  const std::string record = crash_report_record(rooms, *crash, platform::ProcessEnvironment());
  // Nothing here can send it; it goes no further than this thread.
  (void)record;
  log_line(rooms.room<CoreRoom>().data_dir, kNotSent);
  set_crash(app, room, crash_failed_view());
}

// Returns without waiting for the report. The lambda copies app and rooms, because references to
// the parameters could dangle once this function has returned.
void start_crash_report(const AppHandle& app, const CrashReportRooms& rooms) {
  // The runner holds the rooms alive while the thread runs.
  rooms.room<JobRoom>().start("crash-report", [app, rooms] { crash_report_thread(app, rooms); });
}

}  // namespace launcher
