/*
 * Polls the gateway while the page shows that an email or access is needed, and starts a refresh
 * once the chosen channel is open. The loop runs until its stop is raised and skips a round while
 * a job or game runs, or without a gateway or token.
 */
#include "launcher/refresh/access_watch.h"

#include <chrono>
#include <optional>
#include <string>

#include "gateway/endpoints.h"
#include "gateway/gateway.h"
#include "launcher/account/account_room.h"
#include "launcher/account/session_rule.h"
#include "launcher/core/core_room.h"
#include "launcher/install/engine_context.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/page/page_room.h"
#include "launcher/play/play_room.h"
#include "launcher/settings/settings_room.h"

namespace launcher {
namespace {

constexpr std::chrono::seconds kAccessWatchPause{3};

}  // namespace

void access_watch_thread(const AppHandle& app, const RefreshRooms& rooms, const CycleStop& stop) {
  const CoreRoom& core = rooms.room<CoreRoom>();
  const PageRoom& page = rooms.room<PageRoom>();
  const JobRoom& jobs = rooms.room<JobRoom>();
  const PlayRoom& play = rooms.room<PlayRoom>();
  const AccountRoom& account = rooms.room<AccountRoom>();
  // The wait is both the pause and the end check, so the first look comes after three seconds.
  while (!stop.wait(kAccessWatchPause)) {
    const ViewState state = page.view().state;
    if (state != ViewState::NeedsEmail && state != ViewState::NoAccess) continue;
    if (jobs.job_running() || play.game_running()) continue;
    // Taken before the token: if the session changes in between, session_current refuses the
    // answer.
    const SessionWork work = session_work(rooms);
    const std::optional<std::string> token = account.session_token();
    if (!core.gateway || !token) continue;
    // A look that a sign-out cut short, or answered for the session that
    // ended, starts nothing.
    if (gateway::open_channel(*core.gateway, current_channel(rooms.room<SettingsRoom>()), *token,
                              work.stop()) &&
        session_current(account, work)) {
      start_refresh(app, rooms);
    }
  }
}

}  // namespace launcher
