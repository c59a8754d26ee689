#include "launcher/play/earlier_game.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/running_game.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "launcher/play/play_room.h"
#include "launcher/settings/settings.h"
#include "platform/process_handle.h"

namespace launcher {
namespace {

// The game's end is seen the moment it comes; this bound only lets a
// launcher that is ending find the watch gone soon.
constexpr std::chrono::milliseconds kStopLook{500};

void watch_earlier_game(const AppHandle& app, const GameRooms& rooms, const std::string& channel,
                        const platform::ProcessHandle& game) {
  const std::filesystem::path& data_dir = rooms.room<CoreRoom>().data_dir;
  JobRoom& jobs = rooms.room<JobRoom>();
  for (;;) {
    auto ended = game.wait_for_end(kStopLook);
    if (!ended) {
      // The process cannot be waited for any more: the refresh below looks
      // for the game again and watches it anew while it runs.
      log_line(data_dir, "play " + channel + ": " + ended.error().text());
      break;
    }
    if (*ended) break;
    if (jobs.stopping()) return;
  }
  log_line(data_dir, "play " + channel + ": the game started earlier has ended");
  PlayRoom& play = rooms.room<PlayRoom>();
  play.mark_game_ended();
  play.refresh_when_idle(app);
}

}  // namespace

bool game_runs(const AppHandle& app, const GameRooms& rooms) {
  PlayRoom& play = rooms.room<PlayRoom>();
  if (play.game_running()) return true;
  auto config = engine_context(rooms);
  if (!config) return false;
  for (std::string_view channel : kGameChannels) {
    std::optional<platform::ProcessHandle> game = engine::running_game_process(*config, channel);
    if (!game) continue;
    // Whoever sets the flag first owns the running game and its watch.
    if (play.claim_running_game()) return true;
    std::string name(channel);
    log_line(rooms.room<CoreRoom>().data_dir, "play " + name + ": a game started earlier runs");
    set_view(app, rooms.room<PageRoom>(), playing_view());
    // The runner holds the rooms alive while the watch runs.
    rooms.room<JobRoom>().start("earlier-game", [app, rooms, name, game = std::move(*game)] {
      watch_earlier_game(app, rooms, name, game);
    });
    return true;
  }
  return false;
}

GameLook game_look(const GameRooms& rooms) {
  return [rooms](const AppHandle& app) { return game_runs(app, rooms); };
}

}  // namespace launcher
