#include "launcher/jobs.h"

#include <chrono>

#include "engine/check.h"
#include "gateway/endpoints.h"
#include "launcher/account/account.h"
#include "launcher/core/log.h"
#include "launcher/core/shared.h"
#include "launcher/install/engine_context.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "wording/wording.h"

namespace launcher {
namespace {

// As long as 600 tries 100 ms apart would wait; the flag is taken at the
// moment it is free rather than at the next try.
constexpr std::chrono::seconds kIdleWait{60};
constexpr std::chrono::seconds kAccessWatchPause{3};

// The view a successful check leads to.
View checked_view(const engine::CheckResult& result) {
  const std::string& version = result.checked.manifest.version;
  if (std::holds_alternative<engine::UpToDate>(result.outcome)) return ready_view(version);
  const auto& update = std::get<engine::UpdateAvailable>(result.outcome);
  if (!update.from) return needs_install_view(update.download_bytes);
  if (update.to >= *update.from) return needs_update_view(update.download_bytes);
  return moved_back_view(version, update.download_bytes);
}

// Whether the session a refresh started with is still the current one. A
// sign-out (or another sign-in) while the refresh waited on the network has
// shown its own state, which the refresh must not undo with what it learned
// for the session that is gone.
bool session_unchanged(const Shared& st, const std::optional<std::string>& token) {
  return st.session.session_token() == token;
}

// The check of the channel's newest build and what the player is shown.
void check_and_show(const AppHandle& app, Shared& st, const engine::EngineConfig& config,
                    const std::string& channel, const std::optional<std::string>& installed,
                    const std::optional<gateway::ManifestLocation>& location,
                    const std::optional<std::string>& token) {
  std::optional<url::Url> signature;
  if (location) {
    signature = location->signature_url;
    if (!signature) {
      if (auto derived = url::parse(location->manifest_url.href() + ".sig")) signature = *derived;
    }
  }
  auto checked = location && signature ? engine::check_manifest_urls(
                                             config, channel, location->manifest_url, *signature)
                                       : engine::check_channel(config, channel);
  if (!session_unchanged(st, token)) return;

  if (checked) {
    st.min_launcher.set(std::nullopt);
    log_line(st.data_dir, "check " + channel + ": " + engine::debug_text(checked->outcome));
    View view = checked_view(*checked);
    st.last_check.set(std::move(checked->checked));
    set_view(app, st, std::move(view));
    return;
  }
  const engine::EngineError& error = checked.error();
  if (error.kind() == engine::ErrorKind::LauncherTooOld) {
    log_line(st.data_dir, "check " + channel + ": needs launcher " + error.text());
    st.min_launcher.set(error.text());
    st.last_check.set(std::nullopt);
    set_view(app, st, problem_view(error, installed));
    st.update_check_now.store(true);
    offer_launcher_update(app, st);
    return;
  }
  log_line(st.data_dir, "check " + channel + " failed: " + error.message());
  set_view(app, st, problem_view(error, installed));
}

}  // namespace

namespace {

using JobBody = void (*)(AppHandle, SharedRef, platform::BusyGuard);

// Takes `busy` by swap before the job's thread exists and hands it over.
void start_job(const AppHandle& app, const SharedRef& st, std::string name, JobBody body) {
  st->jobs.start_job(std::move(name), st->busy,
                     [app, st, body](platform::BusyGuard busy) { body(app, st, std::move(busy)); });
}

}  // namespace

void start_refresh(const AppHandle& app, const SharedRef& st) {
  start_job(app, st, "refresh", refresh_state_thread);
}

void start_repair(const AppHandle& app, const SharedRef& st) {
  start_job(app, st, "repair", repair_thread);
}

void start_play(const AppHandle& app, const SharedRef& st) {
  start_job(app, st, "play", play_thread);
}

void start_apply(const AppHandle& app, const SharedRef& st) {
  start_job(app, st, "apply", apply_thread);
}

void start_rollback(const AppHandle& app, const SharedRef& st) {
  start_job(app, st, "rollback", rollback_thread);
}

void refresh_state(const AppHandle& app, Shared& st) {
  // The check may wait on a slow server for a while: it can be stopped, and
  // a stop meant for an earlier job must not end it.
  st.stop_requested.store(false);
  set_view(app, st, stoppable_checking_view());
  auto config = engine_context(st);
  if (!config) {
    set_view(app, st, problem_view(engine::EngineError::no_answer(config.error()), std::nullopt));
    return;
  }
  const std::string channel = current_channel(st);
  const std::optional<std::string> installed = installed_version(*config, channel);
  const std::optional<std::string> token = st.session.session_token();

  std::optional<gateway::ManifestLocation> location;
  if (st.gateway) {
    if (!token) {
      set_view(app, st, signed_out_view());
      return;
    }
    auto opened = gateway::open_channel(*st.gateway, channel, *token);
    if (!session_unchanged(st, token)) return;
    if (opened) {
      st.channels.set(opened->channels);
      location = std::move(opened).value();
    } else {
      using Kind = gateway::GatewayError::Kind;
      const gateway::GatewayError& error = opened.error();
      switch (error.kind()) {
        case Kind::SessionRefused:
          // A sign-in that finished meanwhile holds a newer session: the
          // refusal was of the old one, and the refresh that sign-in
          // started shows the new state.
          if (auto removed = st.session.forget_session_if_current(*token)) {
            log_line(st.data_dir, "the session was refused; signed out");
            finish_sign_out(app, st, *removed, wording::text("err_signed_out"));
            set_view(app, st, signed_out_view());
          } else {
            log_line(st.data_dir, "the session was refused; a newer sign-in is kept");
          }
          return;
        case Kind::NoAccess:
          log_line(st.data_dir, "check " + channel + ": no place on this channel");
          st.channels.set(error.channels());
          set_view(app, st, no_access_view());
          return;
        case Kind::NeedsEmail:
          st.channels.set(error.channels());
          set_view(app, st, needs_email_view());
          return;
        default:
          log_line(st.data_dir, "check " + channel + ": the gateway: " + error.message());
          break;
      }
    }
  }
  check_and_show(app, st, *config, channel, installed, location, token);
}

void refresh_state_thread(AppHandle app, SharedRef st, platform::BusyGuard busy) {
  refresh_state(app, *st);
  busy.release();
}

void refresh_state_when_idle(const AppHandle& app, const SharedRef& st) {
  // A sign-in kept while the game runs must not offer Play again: the
  // game's exit watch refreshes once the game has ended.
  auto busy = st->jobs.take_when_free(st->busy, kIdleWait, [&] { return st->game_running.load(); });
  if (busy) refresh_state(app, *st);
}

void refresh_state_when_idle_thread(AppHandle app, SharedRef st) {
  refresh_state_when_idle(app, st);
}

void access_watch_thread(AppHandle app, SharedRef st, const CycleStop& stop) {
  while (!stop.wait(kAccessWatchPause)) {
    const ViewState state = st->view.with([](const View& v) { return v.state; });
    if (state != ViewState::NeedsEmail && state != ViewState::NoAccess) continue;
    if (st->busy.load() || st->game_running.load()) continue;
    const std::optional<std::string> token = st->session.session_token();
    if (!st->gateway || !token) continue;
    if (gateway::open_channel(*st->gateway, current_channel(*st), *token)) start_refresh(app, st);
  }
}

}  // namespace launcher
