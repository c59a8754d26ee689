#include "launcher/jobs/jobs.h"

#include <chrono>

#include "engine/check.h"
#include "gateway/endpoints.h"
#include "gateway/records.h"
#include "launcher/account/account.h"
#include "launcher/core/log.h"
#include "launcher/core/shared.h"
#include "launcher/install/engine_context.h"
#include "launcher/jobs/gateway_refusal.h"
#include "launcher/jobs/job_session.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "launcher/play/earlier_game.h"
#include "wording/wording.h"

namespace launcher {
namespace {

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

// What a refresh says in its own lines about the gateway's refusals.
RefusalLines refresh_lines(const std::string& channel) {
  RefusalLines lines;
  lines.subject = "check " + channel;
  lines.signed_out = "the session was refused; signed out";
  lines.newer_kept = "the session was refused; a newer sign-in is kept";
  lines.logs_no_access = true;
  lines.keeps_channels = true;
  return lines;
}

// The check of the channel's newest build and what the player is shown,
// kept only while the refresh's session is current.
void check_and_show(const AppHandle& app, Shared& st, const JobSession& session,
                    const engine::EngineConfig& config, const std::string& channel,
                    const std::optional<std::string>& installed,
                    const std::optional<gateway::ManifestLocation>& location) {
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
  if (!session_current(st, session)) return;

  if (checked) {
    st.min_launcher.set(std::nullopt);
    log_line(st.data_dir, "check " + channel + ": " + engine::debug_text(checked->outcome));
    View view = checked_view(*checked);
    keep_check_for_session(st, session, std::move(checked->checked));
    show_for_session(app, st, session, std::move(view));
    return;
  }
  const engine::EngineError& error = checked.error();
  if (error.kind() == engine::ErrorKind::LauncherTooOld) {
    log_line(st.data_dir, "check " + channel + ": needs launcher " + error.text());
    st.min_launcher.set(error.text());
    keep_check_for_session(st, session, std::nullopt);
    show_for_session(app, st, session, problem_view(error, installed));
    st.update_check_now.store(true);
    offer_launcher_update(app, st);
    return;
  }
  log_line(st.data_dir, "check " + channel + " failed: " + error.message());
  show_for_session(app, st, session, problem_view(error, installed));
}

// One refresh for `session`: what it learns is kept only while that
// session is current.
void refresh_for(const AppHandle& app, Shared& st, const JobSession& session) {
  // The check may wait on a slow server for a while: it can be stopped, and
  // a stop meant for an earlier job must not end it.
  st.stop_requested.store(false);
  show_for_session(app, st, session, stoppable_checking_view());
  auto config = engine_context(st);
  if (!config) {
    show_for_session(app, st, session,
                     problem_view(engine::EngineError::no_answer(config.error()), std::nullopt));
    return;
  }
  const std::string channel = current_channel(st);
  const std::optional<std::string> installed = installed_version(*config, channel);
  const std::optional<std::string> token = st.session.session_token();

  std::optional<gateway::ManifestLocation> location;
  if (st.gateway) {
    if (!token) {
      show_for_session(app, st, session, signed_out_view());
      return;
    }
    auto opened = gateway::open_channel(*st.gateway, channel, *token);
    if (!session_current(st, session)) return;
    if (opened) {
      keep_channels_for_session(st, session, opened->channels);
      location = std::move(opened).value();
    } else if (auto view = answer_refusal(app, st, session, *token, opened.error(),
                                          refresh_lines(channel))) {
      show_for_session(app, st, session, std::move(*view));
      return;
    } else {
      log_line(st.data_dir, "check " + channel + ": the gateway: " + opened.error().message());
    }
  }
  check_and_show(app, st, session, *config, channel, installed, location);
}

}  // namespace

namespace {

using JobBody = void (*)(const AppHandle&, const SharedRef&, JobSession&);

// Takes `busy` by swap before the job's thread exists and hands it over,
// with the session the job starts under. The session rule's one place for
// every job: a job that ends after its session was signed out (or
// replaced) ends with a refresh for the session that is current, whose
// view replaces whatever the job could not show; the flag is held until
// then.
void start_job(const AppHandle& app, const SharedRef& st, std::string name, JobBody body) {
  const JobSession started = session_now(*st);
  st->jobs.start_job(std::move(name), st->busy, [app, st, body, started](platform::BusyGuard) {
    if (game_runs(app, *st)) return;
    JobSession session = started;
    body(app, st, session);
    if (!session_current(*st, session)) refresh_state(app, *st, session);
  });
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

void refresh_state(const AppHandle& app, Shared& st, JobSession& session) {
  if (game_runs(app, st)) return;
  // A session that changed while the refresh waited on the network gets a
  // refresh of its own, until one ends for the session still current.
  do {
    session = session_now(st);
    refresh_for(app, st, session);
  } while (!session_current(st, session));
}

void refresh_state(const AppHandle& app, Shared& st) {
  JobSession served;
  refresh_state(app, st, served);
}

void refresh_state_thread(const AppHandle& app, const SharedRef& st, JobSession& session) {
  refresh_state(app, *st, session);
}

void refresh_state_when_idle(const AppHandle& app, const SharedRef& st) {
  // A sign-in kept while the game runs must not offer Play again: the
  // game's exit watch refreshes once the game has ended.
  // The flag is taken at the moment it is free rather than at the next try.
  auto busy =
      st->jobs.take_when_free(st->busy, st->idle_wait, [&] { return st->game_running.load(); });
  if (busy) refresh_state(app, *st);
}

void refresh_state_when_idle_thread(const AppHandle& app, const SharedRef& st) {
  refresh_state_when_idle(app, st);
}

void access_watch_thread(const AppHandle& app, const SharedRef& st, const CycleStop& stop) {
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
