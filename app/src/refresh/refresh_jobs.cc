#include "launcher/account/account_room.h"
#include "launcher/account/session_rule.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/play/earlier_game.h"
#include "launcher/play/play_room.h"
#include "launcher/refresh/refresh.h"

namespace launcher {

void start_refresh(const AppHandle& app, const RefreshRooms& rooms) {
  rooms.room<JobRoom>().start_game_job(app, game_look(rooms), session_work(rooms), "refresh",
                                       [app, rooms](const SessionWork& work, platform::BusyGuard) {
                                         refresh_state(app, rooms, work);
                                       });
}

void refresh_state_when_idle(const AppHandle& app, const RefreshRooms& rooms) {
  const PlayRoom& play = rooms.room<PlayRoom>();
  // A sign-in kept while the game runs must not offer Play again: the
  // game's exit watch refreshes once the game has ended.
  // The flag is taken at the moment it is free rather than at the next try.
  auto busy = rooms.room<JobRoom>().take_job_flag_when_free([&] { return play.game_running(); });
  if (busy) refresh_state(app, rooms);
}

void refresh_state_when_idle_thread(const AppHandle& app, const RefreshRooms& rooms,
                                    const SessionWork& work) {
  const PlayRoom& play = rooms.room<PlayRoom>();
  const AccountRoom& account = rooms.room<AccountRoom>();
  // A sign-out after the sign-in has shown its own view: there is nothing
  // left to refresh for.
  auto busy = rooms.room<JobRoom>().take_job_flag_when_free(
      [&] { return play.game_running() || !session_current(account, work); });
  if (busy) refresh_state(app, rooms, work);
}

}  // namespace launcher
