#include "launcher/jobs/jobs.h"

#include <chrono>

#include "engine/check.h"
#include "gateway/endpoints.h"
#include "gateway/records.h"
#include "launcher/account/account.h"
#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/jobs/gateway_refusal.h"
#include "launcher/jobs/job_session.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "launcher/play/earlier_game.h"
#include "launcher/top/shared.h"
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

// The check of the channel's newest build and what the player is shown.
// Its line is written for every check that ran; what it learned is kept
// only while the refresh's session is current.
void check_and_show(const AppHandle& app, Shared& st, const SessionWork& work,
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
  // A session that ended before the check began gets none; one that ends
  // while it runs stops its downloads as Stop does.
  std::optional<base::Result<engine::CheckResult, engine::EngineError>> ran;
  {
    const SessionCheck under_way(st, work);
    if (!under_way.started()) return;
    ran = location && signature
              ? engine::check_manifest_urls(config, channel, location->manifest_url, *signature)
              : engine::check_channel(config, channel);
  }
  auto& checked = *ran;

  if (checked) {
    log_line(st.data_dir, "check " + channel + ": " + engine::debug_text(checked->outcome));
    if (!session_current(st, work)) return;
    st.drop_launcher_requirement();
    View view = checked_view(*checked);
    keep_check_for_session(st, work, std::move(checked->checked));
    show_for_session(app, st, work, std::move(view));
    return;
  }
  const engine::EngineError& error = checked.error();
  if (error.kind() == engine::ErrorKind::LauncherTooOld) {
    log_line(st.data_dir, "check " + channel + ": needs launcher " + error.text());
    if (!session_current(st, work)) return;
    st.require_launcher(error.text());
    keep_check_for_session(st, work, std::nullopt);
    show_for_session(app, st, work, problem_view(error, installed));
    st.request_update_check();
    offer_launcher_update(app, st);
    return;
  }
  log_line(st.data_dir, "check " + channel + " failed: " + error.message());
  show_for_session(app, st, work, problem_view(error, installed));
}

}  // namespace

void refresh_state(const AppHandle& app, Shared& st, const SessionWork& work) {
  if (game_runs(app, st)) return;
  // The check may wait on a slow server for a while: it can be stopped, and
  // a stop meant for an earlier job must not end it.
  st.clear_stop_request();
  show_for_session(app, st, work, stoppable_checking_view());
  auto config = engine_context(st);
  if (!config) {
    show_for_session(app, st, work,
                     problem_view(engine::EngineError::no_answer(config.error()), std::nullopt));
    return;
  }
  const std::string channel = current_channel(st);
  const std::optional<std::string> installed = installed_version(*config, channel);
  const std::optional<std::string> token = st.session_token();

  std::optional<gateway::ManifestLocation> location;
  if (st.gateway) {
    if (!token) {
      show_for_session(app, st, work, signed_out_view());
      return;
    }
    auto opened = gateway::open_channel(*st.gateway, channel, *token, work.stop());
    if (!session_current(st, work)) return;
    if (opened) {
      keep_channels_for_session(st, work, opened->channels);
      location = std::move(opened).value();
    } else if (answer_refusal(app, st, work, *token, opened.error(), refresh_lines(channel))) {
      return;
    } else {
      log_line(st.data_dir, "check " + channel + ": the gateway: " + opened.error().message());
    }
  }
  check_and_show(app, st, work, *config, channel, installed, location);
}

void refresh_state(const AppHandle& app, Shared& st) {
  refresh_state(app, st, session_work(st));
}

namespace {

using SessionJob = void (*)(const AppHandle&, const SharedRef&, const SessionWork&);

// Takes `busy` by swap before the job's thread exists and hands it over
// with the work of the job's kind; the flag is cleared as the body returns,
// which for session work is at once when its session ends.
void start_session_job(const AppHandle& app, const SharedRef& st, std::string name,
                       SessionJob body) {
  st->start_job(session_work(*st), std::move(name),
                [app, st, body](const SessionWork& work, platform::BusyGuard) {
                  if (game_runs(app, *st)) return;
                  body(app, st, work);
                });
}

}  // namespace

void start_refresh(const AppHandle& app, const SharedRef& st) {
  start_session_job(app, st, "refresh", refresh_state_thread);
}

void refresh_state_thread(const AppHandle& app, const SharedRef& st, const SessionWork& work) {
  refresh_state(app, *st, work);
}

void refresh_state_when_idle(const AppHandle& app, const SharedRef& st) {
  // A sign-in kept while the game runs must not offer Play again: the
  // game's exit watch refreshes once the game has ended.
  // The flag is taken at the moment it is free rather than at the next try.
  auto busy = st->take_job_flag_when_free([&] { return st->game_running(); });
  if (busy) refresh_state(app, *st);
}

void refresh_state_when_idle_thread(const AppHandle& app, const SharedRef& st,
                                    const SessionWork& work) {
  // A sign-out after the sign-in has shown its own view: there is nothing
  // left to refresh for.
  auto busy = st->take_job_flag_when_free(
      [&] { return st->game_running() || !session_current(*st, work); });
  if (busy) refresh_state(app, *st, work);
}

void access_watch_thread(const AppHandle& app, const SharedRef& st, const CycleStop& stop) {
  while (!stop.wait(kAccessWatchPause)) {
    const ViewState state = st->view().state;
    if (state != ViewState::NeedsEmail && state != ViewState::NoAccess) continue;
    if (st->job_running() || st->game_running()) continue;
    const SessionWork work = session_work(*st);
    const std::optional<std::string> token = st->session_token();
    if (!st->gateway || !token) continue;
    // A look that a sign-out cut short, or answered for the session that
    // ended, starts nothing.
    if (gateway::open_channel(*st->gateway, current_channel(*st), *token, work.stop()) &&
        session_current(*st, work)) {
      start_refresh(app, st);
    }
  }
}

}  // namespace launcher
