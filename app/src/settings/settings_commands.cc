/*
 * Carries out the page's settings commands. A command reads its argument first, turns down values
 * it cannot accept, then saves, and only after a successful save logs the change and lets it take
 * effect, by a refresh or a new download cap. Changes to the settings record go through
 * save_change, which undoes them if the file cannot be written. Start at sign-in is kept by the
 * system instead of the record, and the crash report option refuses both values.
 */
#include <algorithm>

#include "engine/local_disk.h"
#include "launcher/core/installed_program.h"
#include "launcher/core/log.h"
#include "launcher/core/shared.h"
#include "launcher/jobs.h"
#include "page/command_bodies.h"
#include "platform/atomic_write.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "system/computer.h"
#include "wording/wording.h"

namespace launcher {
namespace {

// Changes one field and saves the record, holding the settings lock
// through the save so two changes never interleave in the file. On a failed
// save the value in effect before comes back, so the settings in memory,
// what the launcher does with them and the file agree; the reply is
// `failure_key`'s text.
template <typename Change>
std::optional<CommandReply> save_change(Shared& st, Change change, std::string_view failure_key) {
  return st.settings.with([&](LauncherSettings& settings) -> std::optional<CommandReply> {
    // Taken before the change, which edits the record in place and leaves no other way back.
    LauncherSettings before = settings;
    change(settings);
    if (auto saved = save_settings(settings, st.data_dir); !saved) {
      // Still under the lock, so nobody who takes it sees a value that was not saved.
      settings = std::move(before);
      log_line(st.data_dir, "launcher.json not saved: " + saved.error());
      return CommandReply::error(wording::text(failure_key));
    }
    // Empty means saved; callers pass on a reply only when there is one.
    return std::nullopt;
  });
}

CommandReply refused_folder(Shared& st, std::string_view key, const std::string& detail) {
  log_line(st.data_dir, "install folder refused: " + detail);
  return CommandReply::error(wording::text(key));
}

// Makes the chosen folder and proves the launcher can write into it.
std::optional<CommandReply> check_install_folder(Shared& st, const std::filesystem::path& folder) {
  // Comes first because a relative path would depend on the process's current folder.
  if (!folder.is_absolute()) {
    return refused_folder(st, "settings_folder_relative",
                          platform::debug_quoted(folder.string()) + " is not absolute");
  }
  // Checked before anything is created, so a path already known to be on a network share gets no
  // new folders.
  if (auto local = engine::check_local_disk(folder); !local) {
    return refused_folder(st, "settings_folder_network", local.error().message());
  }
  if (auto made = platform::create_folders(folder); !made) {
    return refused_folder(st, "settings_folder_bad", made.error().text());
  }
  const std::filesystem::path probe = folder / ".quennith-launcher-probe";
  // A folder that already existed says nothing about write access, so an empty file is written as
  // the test and removed again.
  if (auto written = platform::write_temp_file(probe, ""); !written) {
    return refused_folder(st, "settings_folder_bad", written.error().text());
  }
  (void)platform::remove_entry(probe);
  // Once more now that the folder exists: a link made on the way may lead
  // onto a network share.
  if (auto local = engine::check_local_disk(folder); !local) {
    return refused_folder(st, "settings_folder_network", local.error().message());
  }
  return std::nullopt;
}

}  // namespace

CommandReply set_install_dir_command(const Invocation& in) {
  auto path = in.args.optional_text("path");
  if (!path) return CommandReply::error(path.error());
  Shared& st = *in.st;
  if (st.busy.load() || st.game_running.load()) {
    return CommandReply::error(wording::text("err_busy"));
  }
  std::optional<std::filesystem::path> chosen;
  // An absent path, an empty one or one of white space only leaves `chosen` empty. That skips the
  // folder check and clears install_dir, so "  " has the same effect as no path.
  if (*path) {
    std::string trimmed(platform::trim_white_space(**path));
    if (!trimmed.empty()) chosen = std::filesystem::path(trimmed);
  }
  if (chosen) {
    if (auto refused = check_install_folder(st, *chosen)) return *refused;
  }
  // Runs only after the folder has passed its checks, so a refused folder leaves the settings as
  // they were.
  if (auto failed = save_change(
          st, [&](LauncherSettings& s) { s.install_dir = chosen; }, "settings_folder_bad")) {
    return *failed;
  }
  log_line(st.data_dir, "install folder changed");
  start_refresh(in.app, in.st);
  return CommandReply::null();
}

CommandReply set_channel_command(const Invocation& in) {
  auto channel = in.args.text("channel");
  if (!channel) return CommandReply::error(channel.error());
  Shared& st = *in.st;
  if (st.busy.load() || st.game_running.load()) {
    return CommandReply::error(wording::text("err_busy"));
  }
  // Without a gateway, only the built-in list below limits the choice. With one, the channel must
  // also be in the kept list and marked open; an empty list therefore closes every channel.
  bool open = true;
  if (st.gateway) {
    open = st.channels.with([&](const gateway::ChannelList& kept) {
      return std::any_of(kept.begin(), kept.end(), [&](const gateway::ChannelOpen& entry) {
        return entry.channel == *channel && entry.open;
      });
    });
  }
  const bool known =
      std::find(kGameChannels.begin(), kGameChannels.end(), *channel) != kGameChannels.end();
  if (!known || !open) return CommandReply::error(wording::text("settings_channel_closed"));
  if (auto failed = save_change(
          st, [&](LauncherSettings& s) { s.channel = *channel; }, "settings_folder_bad")) {
    return *failed;
  }
  log_line(st.data_dir, "channel changed to " + *channel);
  // The kept check was made for the channel before this one, so it is dropped before the refresh
  // starts.
  st.last_check.set(std::nullopt);
  start_refresh(in.app, in.st);
  return CommandReply::null();
}

CommandReply set_bandwidth_command(const Invocation& in) {
  auto limit = in.args.unsigned_number("limit");
  if (!limit) return CommandReply::error(limit.error());
  // Only listed limits are accepted. repair_settings uses the same list at load and would turn any
  // other saved number into 0.
  if (std::find(kBandwidthChoices.begin(), kBandwidthChoices.end(), *limit) ==
      kBandwidthChoices.end()) {
    return CommandReply::error(wording::text("settings_option_failed"));
  }
  Shared& st = *in.st;
  if (auto failed = save_change(
          st, [&](LauncherSettings& s) { s.bandwidth_limit = *limit; }, "settings_option_failed")) {
    return *failed;
  }
  log_line(st.data_dir, "bandwidth cap changed");
  // Applied after the save, so a failed save leaves the running cap in step with the restored
  // setting.
  set_download_cap(st, *limit);
  return CommandReply::null();
}

// Works while a job or the game runs, since it neither checks the busy flags nor starts a refresh.
CommandReply set_close_on_play_command(const Invocation& in) {
  auto on = in.args.flag("on");
  if (!on) return CommandReply::error(on.error());
  Shared& st = *in.st;
  if (auto failed = save_change(
          st, [&](LauncherSettings& s) { s.close_on_play = *on; }, "settings_option_failed")) {
    return *failed;
  }
  log_line(st.data_dir, "close on play changed");
  return CommandReply::null();
}

CommandReply set_run_at_sign_in_command(const Invocation& in) {
  auto on = in.args.flag("on");
  if (!on) return CommandReply::error(on.error());
  Shared& st = *in.st;
  auto program = program_for_start_at_sign_in();
  if (!program) return CommandReply::error(wording::text("settings_option_failed"));
  // The system holds this choice, so there is no record to restore; on failure the reason goes to
  // the log and the page gets the general text.
  if (auto written = st.computer->set_start_at_sign_in(program->string(), *on); !written) {
    log_line(st.data_dir, "start at sign-in not changed: " + written.error());
    return CommandReply::error(wording::text("settings_option_failed"));
  }
  log_line(st.data_dir, *on ? "start at sign-in: on" : "start at sign-in: off");
  return CommandReply::null();
}

// Crash reports are never sent by this launcher, so the option cannot be
// turned on (or off) from the page.
CommandReply set_crash_reports_command(const Invocation& in) {
  // The argument is still parsed, so a malformed one gets its own error instead of the refusal.
  if (auto on = in.args.flag("on"); !on) return CommandReply::error(on.error());
  return CommandReply::error(wording::text("settings_option_failed"));
}

}  // namespace launcher
