#include "launcher/jobs.h"

#include <chrono>

#include "gateway/endpoints.h"
#include "launcher/events.h"
#include "launcher/log.h"
#include "launcher/services/account.h"
#include "platform/clock.h"
#include "wording/wording.h"

namespace launcher {
namespace {

constexpr int kIdleTries = 600;
constexpr std::chrono::milliseconds kIdlePause{100};
constexpr std::chrono::seconds kAccessWatchPause{3};
constexpr std::chrono::seconds kUpdatePoll{1};
constexpr std::chrono::hours kNewsPause{1};

std::string current_channel(const Shared& st) {
  return st.settings.with([](const LauncherSettings& s) { return s.channel; });
}

View view_of(std::string state, std::string_view text_key, std::string button, std::string action) {
  return View{
      std::move(state), wording::text(text_key), std::move(button), std::move(action), false,
      std::nullopt};
}

// Until the install engine is part of the launcher, every channel check ends
// as if the download server could not be asked: the player sees "offline"
// and can try again.
void check_channel(const AppHandle& app, Shared& st, const std::string& channel) {
  log_line(st.data_dir, "check " + channel + " failed: the install engine is not built yet");
  set_view(app, st, view_of("offline", "state_offline", "action_retry", "check"));
}

}  // namespace

void start_thread(std::string name, platform::ThreadBody body) {
  platform::spawn_thread(std::move(name), platform::kJobThreadStackBytes, std::move(body)).detach();
}

void start_refresh(const AppHandle& app, const SharedRef& st) {
  auto busy = platform::BusyGuard::try_take(st->busy);
  if (!busy) return;
  start_thread("refresh", [app, st, busy = std::move(*busy)]() mutable {
    refresh_state_thread(app, st, std::move(busy));
  });
}

void start_repair(const AppHandle& app, const SharedRef& st) {
  auto busy = platform::BusyGuard::try_take(st->busy);
  if (!busy) return;
  start_thread("repair", [app, st, busy = std::move(*busy)]() mutable {
    repair_thread(app, st, std::move(busy));
  });
}

void refresh_state(const AppHandle& app, Shared& st) {
  set_view(app, st, checking_view());
  st.min_launcher.set(std::nullopt);
  const std::string channel = current_channel(st);
  const std::optional<std::string> token = st.session.session_token();

  if (st.gateway) {
    if (!token) {
      set_view(app, st, signed_out_view());
      return;
    }
    auto opened = gateway::open_channel(*st.gateway, channel, *token);
    if (opened) {
      st.channels.set(opened->channels);
    } else {
      using Kind = gateway::GatewayError::Kind;
      const gateway::GatewayError& error = opened.error();
      switch (error.kind()) {
        case Kind::SessionRefused:
          log_line(st.data_dir, "the session was refused; signed out");
          sign_out_with_notice(app, st, wording::text("err_signed_out"));
          set_view(app, st, signed_out_view());
          return;
        case Kind::NoAccess:
          log_line(st.data_dir, "check " + channel + ": no place on this channel");
          st.channels.set(error.channels());
          set_view(app, st, view_of("no_access", "state_no_access", "action_apply", "apply_place"));
          return;
        case Kind::NeedsEmail:
          st.channels.set(error.channels());
          set_view(app, st, view_of("needs_email", "state_needs_email", "action_retry", "check"));
          return;
        default:
          log_line(st.data_dir, "check " + channel + ": the gateway: " + error.message());
          break;
      }
    }
  }
  check_channel(app, st, channel);
}

void refresh_state_thread(AppHandle app, SharedRef st, platform::BusyGuard busy) {
  refresh_state(app, *st);
  busy.release();
}

// Repairing needs the install engine; until it is there a repair only
// recomputes the state, so the player sees where things stand.
void repair_thread(AppHandle app, SharedRef st, platform::BusyGuard busy) {
  st->stop_requested.store(false);
  refresh_state(app, *st);
  busy.release();
}

void refresh_state_when_idle_thread(AppHandle app, SharedRef st) {
  for (int attempt = 0; attempt < kIdleTries; ++attempt) {
    if (auto busy = platform::BusyGuard::try_take(st->busy)) {
      refresh_state(app, *st);
      return;
    }
    platform::system_clock().sleep_for(kIdlePause);
  }
}

void access_watch_thread(AppHandle app, SharedRef st) {
  for (;;) {
    platform::system_clock().sleep_for(kAccessWatchPause);
    const std::string state = st->view.with([](const View& v) { return v.state; });
    if (state != "needs_email" && state != "no_access") continue;
    if (st->busy.load() || st->game_running.load()) continue;
    const std::optional<std::string> token = st->session.session_token();
    if (!st->gateway || !token) continue;
    if (gateway::open_channel(*st->gateway, current_channel(*st), *token)) start_refresh(app, st);
  }
}

// The update cycle is not built yet: the thread takes the requests to check
// so that they do not pile up, and finds nothing.
void launcher_update_thread(AppHandle /*app*/, SharedRef st) {
  for (;;) {
    (void)st->update_check_now.exchange(false);
    platform::system_clock().sleep_for(kUpdatePoll);
  }
}

// The feed reader is not built yet: the thread shows the kept items (none)
// and waits.
void news_refresh_thread(AppHandle app, SharedRef st) {
  set_news(app, *st, st->news.get());
  for (;;) platform::system_clock().sleep_for(kNewsPause);
}

}  // namespace launcher
