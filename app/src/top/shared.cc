#include "launcher/top/shared.h"

#include "launcher/account/session_rule.h"
#include "launcher/play/earlier_game.h"
#include "launcher/refresh/refresh.h"
#include "system/computer.h"

namespace launcher {

Shared::Shared(std::filesystem::path data_dir_in, std::unique_ptr<gateway::SessionStore> store,
               std::shared_ptr<engine::BandwidthLimiter> limiter_in,
               std::unique_ptr<qn::system::Computer> computer_in, LauncherSettings settings_in,
               std::shared_ptr<const gateway::Gateway> gateway_in)
    : core(std::move(data_dir_in), std::move(computer_in), std::move(gateway_in)),
      settings(std::move(settings_in), std::move(limiter_in)),
      // The rooms below the refresh reach it, and the look for a game that
      // runs, only through the hooks each is made with.
      account(
          std::move(store),
          {
              .refresh = [this](const AppHandle& app) { refresh_state(app, *this); },
              .refresh_when_idle_for =
                  [this](const AppHandle& app, const SessionWork& work) {
                    refresh_state_when_idle_thread(app, *this, work);
                  },
              // Every way the session changes (a sign-out, a refusal, a
              // sign-in, the restore) ends the work of the session that
              // is gone, at that moment. A check of the session that
              // ended is stopped as Stop stops it.
              .session_changed =
                  [this] { end_gone_session_work(account, [this] { install.request_stop(); }); },
          }),
      install({
          .refresh = [this](const AppHandle& app) { refresh_state(app, *this); },
          .game_runs = [this](const AppHandle& app) { return game_runs(app, *this); },
      }),
      play({
          .refresh_when_idle =
              [this](const AppHandle& app) { refresh_state_when_idle(app, *this); },
      }),
      // Every thread of the core holds the state while it runs, so the rooms
      // it reaches outlive it.
      jobs([this]() -> std::shared_ptr<const void> { return weak_from_this().lock(); }) {}

}  // namespace launcher
