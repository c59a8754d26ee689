/*
 * Takes the launcher from process start to running background threads. prepare_launch finds the
 * data folder, loads the settings, and may hand over to a kept launcher update, in which case it
 * returns nothing. Otherwise it builds the bandwidth limiter, the gateway and the session store,
 * and moves them into one Shared that the returned Launch carries. app_setup then starts the
 * session restore and four cycle threads on that Shared. Problems with the gateway or the update
 * are logged and the start goes on; a missing data folder is fatal.
 */
#include "launcher/top/startup.h"

#include "engine/running_game.h"
#include "gateway/address.h"
#include "gateway/credential_store.h"
#include "launcher/account/account.h"
#include "launcher/account/session_rule.h"
#include "launcher/account/world_strip.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/news/news.h"
#include "launcher/refresh/access_watch.h"
#include "launcher/top/shared.h"
#include "platform/fatal.h"
#include "platform/text.h"
#include "system/computer.h"
#include "url/url.h"

namespace launcher {
namespace {

// Completes the notice "pair_page was refused (...)" when the page parses but is not one a local
// gateway may use.
constexpr std::string_view kPairPageRule =
    "a pair page on this machine, for a gateway on this machine";

// The environment wins over the settings, and the settings over the production address. A
// QN_GATEWAY that is blank or not valid UTF-8 counts as unset, so it falls through instead of
// being refused later. The value goes back untrimmed, as it was given.
std::string chosen_gateway_address(const platform::Environment& env,
                                   const LauncherSettings& settings) {
  if (auto value = env.get("QN_GATEWAY")) {
    if (platform::is_valid_utf8(*value) && !platform::trim_white_space(*value).empty()) {
      return *value;
    }
  }
  if (settings.gateway) return *settings.gateway;
  return std::string(gateway::production_address());
}

// The pairing page of a local gateway, or the reason it cannot be one.
base::Result<url::Url, gateway::GatewayError> read_pair_page(std::string_view text) {
  auto page = url::parse(platform::trim_white_space(text));
  if (!page)
    return base::fail(gateway::GatewayError::bad_address(std::string(page.error().message())));
  if (!gateway::is_local_http_address(*page) || page->query() || page->fragment()) {
    return base::fail(gateway::GatewayError::bad_address(std::string(kPairPageRule)));
  }
  return std::move(page).value();
}

}  // namespace

// The data folder comes first because both the settings and the log live in it; with no folder
// there is nowhere to log, so the failure goes to fatal_error instead.
StartupState begin_startup(const platform::Environment& env) {
  platform::set_current_thread_name("main");

  auto data_dir = find_data_folder(env);
  if (!data_dir) {
    platform::fatal_error("no folder to keep the launcher's data in: " + data_dir.error().text());
  }

  StartupState state{std::move(data_dir).value(), {}};
  state.settings = load_settings(state.data_dir);
  log_line(state.data_dir, "launcher " QN_VERSION " started");
  return state;
}

// Only the exact argument counts; "--at-sign-in=1" would not match.
bool started_at_sign_in(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--at-sign-in") return true;
  }
  return false;
}

// The steps are plain function members, so install_update_on_start keeps its order of checks
// whatever functions it is handed.
UpdateOnStartSteps real_update_on_start_steps() {
  UpdateOnStartSteps steps;
  steps.config = updater_config;
  steps.chosen = updater::install_on_start_chosen;
  steps.resume = updater::resume_kept_update;
  steps.game_running = [](const StartupState& state) -> base::Result<bool, std::string> {
    const engine::EngineConfig config = TRY(engine_config(state.data_dir, state.settings, nullptr));
    return game_running_on_any_channel(config);
  };
  // The installer runs on without the launcher, which ends at once.
  steps.start_installer = [](const UpdaterConfig& config,
                             const KeptUpdate& kept) -> base::Result<void, UpdaterError> {
    TRY(updater::start_installer(config, kept));
    return {};
  };
  return steps;
}

// True means the installer has been started and the caller must end the process; false means carry
// on with a normal start. The checks run in order, and the first one that fails or says no returns
// false, except for a failed look for the game, which is only logged.
bool install_update_on_start(const StartupState& state, const UpdateOnStartSteps& steps) {
  auto config = steps.config(state.data_dir, state.settings.launcher_feed);
  if (!config) return false;
  if (!steps.chosen(config->launcher_dir)) return false;
  auto kept = steps.resume(*config);
  if (!kept) {
    log_line(state.data_dir, "launcher update on start: " + kept.error().message());
    return false;
  }
  // Two layers: the outer result says whether the look for a kept update worked, the inner
  // optional whether there is one. Having none is ordinary and is not logged.
  if (!*kept) return false;

  if (auto running = steps.game_running(state); !running) {
    log_line(state.data_dir, "launcher update on start: " + running.error());
  } else if (*running) {
    log_line(state.data_dir, "launcher update on start: the game is running; later");
    return false;
  }

  if (auto started = steps.start_installer(*config, **kept); !started) {
    log_line(state.data_dir, "launcher update on start: " + started.error().message());
    return false;
  }
  log_line(state.data_dir, "launcher update on start: installing " + (*kept)->release.version);
  return true;
}

// A refused address falls back to production and leaves a notice. If production cannot be made
// either, choice.gateway stays empty, so callers must test it. Notices are collected here rather
// than logged, because this function has no data folder.
GatewayChoice choose_gateway(const platform::Environment& env, const LauncherSettings& settings,
                             const gateway::GatewayOptions& options) {
  GatewayChoice choice;
  const std::string address = chosen_gateway_address(env, settings);
  if (auto made = gateway::new_gateway(address, options)) {
    choice.gateway = std::move(made).value();
  } else {
    choice.notices.push_back("the gateway address was refused (" + made.error().message() +
                             "); using production");
    if (auto production = gateway::new_gateway(gateway::production_address(), options)) {
      choice.gateway = std::move(production).value();
    } else {
      choice.notices.push_back("the production gateway could not be set up: " +
                               production.error().message());
    }
  }

  // pair_page matters only for a local gateway. For any other it is ignored with a notice, and a
  // page that fails read_pair_page leaves the gateway usable without it.
  if (choice.gateway && settings.pair_page) {
    if (!choice.gateway->is_local()) {
      choice.notices.push_back("pair_page is ignored: the production pairing page is compiled in");
    } else if (auto page = read_pair_page(*settings.pair_page)) {
      choice.gateway->set_pair_page(std::move(page).value());
    } else {
      choice.notices.push_back("pair_page was refused (" + page.error().message() +
                               "); browser sign-in opens no page");
    }
  }
  return choice;
}

// An empty result means the installer has taken over and no window may open. A start at sign-in
// skips the update altogether, and its flag travels on in Launch so that app_setup can minimize
// the window.
std::optional<Launch> prepare_launch(const std::vector<std::string>& args,
                                     const platform::Environment& env,
                                     const UpdateOnStartSteps& steps) {
  StartupState state = begin_startup(env);
  const bool at_sign_in = started_at_sign_in(args);
  // Before anything else starts: no install worker runs yet to hold its
  // file against an installer that rewrites it.
  if (!at_sign_in && install_update_on_start(state, steps)) return std::nullopt;

  std::shared_ptr<engine::BandwidthLimiter> limiter = make_limiter(state.settings.bandwidth_limit);

  GatewayChoice choice = choose_gateway(env, state.settings);
  for (const std::string& notice : choice.notices) log_line(state.data_dir, notice);
  std::shared_ptr<const gateway::Gateway> shared_gateway;
  if (choice.gateway) {
    shared_gateway = std::make_shared<const gateway::Gateway>(std::move(*choice.gateway));
    log_line(state.data_dir,
             "gateway " + gateway::trim_trailing_slashes(shared_gateway->address_text()));
  }

  // The store is picked while shared_gateway still holds the pointer, since the next statement
  // moves it away. The pointer is null when no gateway could be made.
  std::unique_ptr<gateway::SessionStore> store = gateway::session_store_for(shared_gateway.get());
  auto st = std::make_shared<Shared>(state.data_dir, std::move(store), std::move(limiter),
                                     qn::system::this_computer(env), std::move(state.settings),
                                     std::move(shared_gateway));
  return Launch{std::move(st), at_sign_in};
}

// The job flag is taken here, before the thread exists, and moved into the restore, so no other
// job can slip in between. If the flag is already held, the restore is skipped and the cycles
// start all the same.
void app_setup(bool at_sign_in, const AppHandle& app, const SharedRef& st,
               const ThreadStarter& start) {
  if (auto busy = st->jobs.take_job_flag()) {
    start("restore", ThreadKind::Job, [app, st, busy = std::move(*busy)]() mutable {
      restore_session_thread(app, *st, std::move(busy));
    });
  }
  // All four cycles get a copy of the same stop, so one request reaches each of them.
  const CycleStop stop = st->jobs.cycle_stop();
  start("world", ThreadKind::Cycle, [app, st, stop] { world_strip_thread(app, *st, stop); });
  start("access-watch", ThreadKind::Cycle,
        [app, st, stop] { access_watch_thread(app, *st, stop); });
  start("launcher-update", ThreadKind::Cycle,
        [app, st, stop] { launcher_update_thread(app, *st, stop); });
  start("news", ThreadKind::Cycle, [app, st, stop] { news_refresh_thread(app, *st, stop); });
  if (at_sign_in && app) (void)app->minimize_main();
}

// Supplies the real starter: cycles go to start_cycle, the restore to start_taken_job because its
// flag is already taken. Capturing st by reference holds because the starter is called only before
// the inner app_setup returns.
void app_setup(bool at_sign_in, const AppHandle& app, const SharedRef& st) {
  app_setup(at_sign_in, app, st,
            [&st](std::string name, ThreadKind kind, platform::ThreadBody body) {
              if (kind == ThreadKind::Cycle) {
                st->jobs.start_cycle(std::move(name), std::move(body));
              } else {
                // The restore loads the kept session itself and works for
                // the one it finds.
                st->jobs.start_taken_job(session_work(*st), std::move(name), std::move(body));
              }
            });
}

}  // namespace launcher
