#include "engine/check.h"
#include "gateway/endpoints.h"
#include "gateway/gateway.h"
#include "gateway/records.h"
#include "launcher/account/account.h"
#include "launcher/account/account_room.h"
#include "launcher/account/gateway_refusal.h"
#include "launcher/account/session_rule.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "launcher/install/engine_context.h"
#include "launcher/install/install_jobs.h"
#include "launcher/install/install_room.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "launcher/play/earlier_game.h"
#include "launcher/refresh/kept_check.h"
#include "launcher/refresh/refresh.h"
#include "launcher/settings/settings_room.h"
#include "wording/wording.h"

namespace launcher {
namespace {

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
void check_and_show(const AppHandle& app, const RefreshRooms& rooms, const SessionWork& work,
                    const engine::EngineConfig& config, const std::string& channel,
                    const std::optional<std::string>& installed,
                    const std::optional<gateway::ManifestLocation>& location) {
  const std::filesystem::path& data_dir = rooms.room<CoreRoom>().data_dir;
  const AccountRoom& account = rooms.room<AccountRoom>();
  LauncherUpdateRoom& update = rooms.room<LauncherUpdateRoom>();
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
    const SessionCheck under_way(rooms, work);
    if (!under_way.started()) return;
    ran = location && signature
              ? engine::check_manifest_urls(config, channel, location->manifest_url, *signature)
              : engine::check_channel(config, channel);
  }
  auto& checked = *ran;

  if (checked) {
    log_line(data_dir, "check " + channel + ": " + engine::debug_text(checked->outcome));
    if (!session_current(account, work)) return;
    update.drop_launcher_requirement();
    View view = checked_view(*checked);
    keep_check_for_session(rooms, work, std::move(checked->checked));
    const bool offers_install = view.action == ViewAction::Apply;
    show_for_session(app, rooms, work, std::move(view));
    // The job flag this refresh holds keeps the press waiting until then.
    if (offers_install) ready_install_worker(rooms.room<InstallRoom>());
    return;
  }
  const engine::EngineError& error = checked.error();
  if (error.kind() == engine::ErrorKind::LauncherTooOld) {
    log_line(data_dir, "check " + channel + ": needs launcher " + error.text());
    if (!session_current(account, work)) return;
    update.require_launcher(error.text());
    keep_check_for_session(rooms, work, std::nullopt);
    show_for_session(app, rooms, work, problem_view(error, installed));
    update.request_check();
    offer_launcher_update(app, rooms);
    return;
  }
  log_line(data_dir, "check " + channel + " failed: " + error.message());
  show_for_session(app, rooms, work, problem_view(error, installed));
}

}  // namespace

void refresh_state(const AppHandle& app, const RefreshRooms& rooms, const SessionWork& work) {
  if (game_runs(app, rooms)) return;
  const CoreRoom& core = rooms.room<CoreRoom>();
  // The check may wait on a slow server for a while: it can be stopped, and
  // a stop meant for an earlier job must not end it.
  rooms.room<InstallRoom>().clear_stop_request();
  show_for_session(app, rooms, work, stoppable_checking_view());
  const std::optional<engine::EngineConfig> config = session_engine_context(app, rooms, work);
  if (!config) return;
  const std::string channel = current_channel(rooms.room<SettingsRoom>());
  const std::optional<std::string> installed = installed_version(*config, channel);
  AccountRoom& account = rooms.room<AccountRoom>();
  const std::optional<std::string> token = account.session_token();

  std::optional<gateway::ManifestLocation> location;
  if (core.gateway) {
    if (!token) {
      show_for_session(app, rooms, work, signed_out_view());
      return;
    }
    auto opened = gateway::open_channel(*core.gateway, channel, *token, work.stop());
    if (!session_current(account, work)) return;
    if (opened) {
      keep_channels_for_session(account, work, opened->channels);
      location = std::move(opened).value();
    } else if (answer_refusal(app, rooms, work, *token, opened.error(), refresh_lines(channel))) {
      return;
    } else {
      log_line(core.data_dir, "check " + channel + ": the gateway: " + opened.error().message());
    }
  }
  check_and_show(app, rooms, work, *config, channel, installed, location);
}

void refresh_state(const AppHandle& app, const RefreshRooms& rooms) {
  refresh_state(app, rooms, session_work(rooms));
}

}  // namespace launcher
