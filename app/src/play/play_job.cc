// The play job: a launch code from the gateway, the install engine's checks
// and start of the game, and the watch that waits for the game to end. The
// launch code is a credential: it goes only into the game's arguments,
// never into a log line, a view or a file.

#include "launcher/play/play_job.h"

#include "engine/launch.h"
#include "gateway/address.h"
#include "gateway/endpoints.h"
#include "launcher/account/account_room.h"
#include "launcher/account/gateway_refusal.h"
#include "launcher/account/session_rule.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/crash/crash.h"
#include "launcher/install/engine_context.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/page/events.h"
#include "launcher/page/page_room.h"
#include "launcher/page/views.h"
#include "launcher/play/earlier_game.h"
#include "launcher/play/play_room.h"
#include "launcher/settings/settings_room.h"
#include "wording/wording.h"

namespace launcher {
namespace {

// What the play job shows when the engine would not start the game.
View launch_failed_view(const engine::EngineError& error,
                        const std::optional<std::string>& installed) {
  using Kind = engine::ErrorKind;
  switch (error.kind()) {
    case Kind::HashMismatch:
    case Kind::SizeMismatch:
    case Kind::UnnamedFiles:
      return error_view(engine_error_text(error), ViewButton::Repair, ViewAction::Repair);
    case Kind::LauncherTooOld:
    case Kind::NotLocalDisk:
    case Kind::NotInstalled:
      return problem_view(error, std::nullopt);
    default:
      break;
  }
  return installed ? error_view(wording::text("err_launch"), ViewButton::Play, ViewAction::Play)
                   : error_view(wording::text("err_launch"), ViewButton::Retry, ViewAction::Check);
}

// What the play job says in its own lines about the gateway's refusals.
RefusalLines play_lines(const std::string& channel) {
  RefusalLines lines;
  lines.subject = "play " + channel;
  lines.signed_out = "play: the session was refused; signed out";
  lines.retries_when_busy = true;
  return lines;
}

// The extra arguments of the game, or none when the job ends here: with the
// view the gateway's answer leads to, or, for a session that was signed out
// while the code was asked for (which ends the request), with nothing.
std::optional<std::vector<std::string>> launch_arguments(
    const AppHandle& app, const RoomSet<CoreRoom, PageRoom, AccountRoom>& rooms,
    const SessionWork& work, const gateway::Gateway& gw, const std::string& channel,
    const std::string& token) {
  show_for_session(app, rooms, work, starting_view());
  auto code = gateway::request_launch_code(gw, channel, token, work.stop());
  if (!session_current(rooms.room<AccountRoom>(), work)) return std::nullopt;
  if (code) {
    std::vector<std::string> extra{"-LaunchCode=" + *code};
    if (gw.address().scheme() == "http") {
      extra.push_back("-Gateway=" + gateway::trim_trailing_slashes(gw.address_text()));
    }
    return extra;
  }
  const gateway::GatewayError& error = code.error();
  if (answer_refusal(app, rooms, work, token, error, play_lines(channel))) return std::nullopt;
  log_line(rooms.room<CoreRoom>().data_dir, "play " + channel + ": no launch code (" +
                                                error.message() +
                                                "); the client signs in by itself");
  return std::vector<std::string>{};
}

}  // namespace

void play_thread(const AppHandle& app, const PlayRooms& rooms, const SessionWork& work) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  const AccountRoom& account = rooms.room<AccountRoom>();
  const std::optional<engine::EngineConfig> config = session_engine_context(app, rooms, work);
  if (!config) return;
  const std::string channel = current_channel(rooms.room<SettingsRoom>());
  std::vector<std::string> extra;
  if (core.gateway) {
    const std::optional<std::string> token = account.session_token();
    if (!token) {
      show_for_session(app, rooms, work, signed_out_view());
      return;
    }
    auto arguments = launch_arguments(app, rooms, work, *core.gateway, channel, *token);
    if (!arguments) return;
    extra = std::move(*arguments);
  }

  // The engine's checks of the build can take a while (the executable is
  // hashed): a sign-out meanwhile ends them, and the last look at the
  // session comes after them, immediately before the process is created.
  engine::LaunchStop stop{work.stop(), [&] { return session_current(account, work); }};
  auto game = engine::launch(*config, channel, extra, stop);
  if (!game) {
    if (!session_current(account, work)) return;
    log_line(core.data_dir, "play " + channel + " failed: " + game.error().message());
    show_for_session(app, rooms, work,
                     launch_failed_view(game.error(), installed_version(*config, channel)));
    return;
  }
  // The game runs from here on, whoever signs out: what follows is its own.
  log_line(core.data_dir, "play " + channel + ": started");
  rooms.room<PlayRoom>().mark_game_running();
  set_view(app, rooms.room<PageRoom>(), playing_view());
  CrashRoom& crash = rooms.room<CrashRoom>();
  crash.clear_pending_crash();
  set_crash(app, crash, no_crash_view());

  if (rooms.room<SettingsRoom>().settings().close_on_play) {
    log_line(core.data_dir, "close on play: the launcher closes");
    // The game runs on; its process is let go without waiting.
    game->process.reset();
    if (!app->exit(0)) end_launcher_now(0);
    return;
  }
  // The runner holds the rooms alive while the watch runs.
  rooms.room<JobRoom>().start("game-exit",
                              [app, rooms, channel, game = std::move(game).value()]() mutable {
                                game_exit_watch_thread(app, rooms, channel, std::move(game));
                              });
}

void game_exit_watch_thread(const AppHandle& app, const PlayRooms& rooms,
                            const std::string& channel, engine::GameProcess game) {
  const GameExit exit = game.process->wait();
  record_game_exit(app, rooms, channel, exit);
  rooms.room<PlayRoom>().mark_game_ended();
  game.process.reset();
  // A game that ends within moments of its start finds the play job still
  // holding `busy`; waiting for the flag keeps this refresh from being lost
  // and the view from staying "playing".
  rooms.room<PlayRoom>().refresh_when_idle(app);
}

void start_play(const AppHandle& app, const PlayRooms& rooms) {
  // The flag is taken by swap before the job's thread exists and cleared as
  // the body returns, which is at once when its session ends.
  JobRoom& jobs = rooms.room<JobRoom>();
  jobs.start_game_job(app, game_look(rooms), session_work(rooms), "play",
                      [app, rooms](const SessionWork& work, platform::BusyGuard) {
                        play_thread(app, rooms, work);
                      });
}

}  // namespace launcher
