/*
 * Answers the settings screen's query and carries out its changes. A change reads its argument,
 * refuses a value it cannot accept, saves through save_change and only then does its follow-up
 * work, so a failed save stops the command there. Folder and channel changes are also refused
 * while a job or the game runs, and end by starting a refresh. Start at sign-in goes to the system
 * instead of the settings record. The query gathers its reply from the settings, the account, the
 * gateway, the computer and the updater.
 */
#include <algorithm>
#include <array>
#include <span>

#include "engine/local_disk.h"
#include "gateway/address.h"
#include "gateway/gateway.h"
#include "json/record.h"
#include "launcher/core/installed_program.h"
#include "launcher/core/log.h"
#include "launcher/diagnostics/prerequisites.h"
#include "launcher/refresh/refresh.h"
#include "launcher/top/shared.h"
#include "platform/atomic_write.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "system/computer.h"
#include "top/command_bodies.h"
#include "wording/wording.h"

namespace launcher {
namespace {

// A game channel on the settings screen, and whether the account may use it.
struct ChannelChoice {
  std::string channel;
  bool open = false;
};

// The json::For tag selects this overload by type, which is how json::write(reply) finds the
// record without being handed one.
const json::Record<ChannelChoice>& json_record(json::For<ChannelChoice>) {
  static const auto record = json::Record<ChannelChoice>("ChannelChoice")
                                 .field("channel", &ChannelChoice::channel)
                                 .field("open", &ChannelChoice::open);
  return record;
}

// The reply of the page's `settings` query: the settings screen whole, its
// members in the order the page reads them. The records it shares with the
// events are written by their own writers.
struct SettingsReply {  // NOLINT(clang-analyzer-optin.performance.Padding): one per query
  // The folder in use: the saved one, or the default when none is saved.
  std::string install_dir;
  std::string default_install_dir;
  // Tells whether a folder is saved, not whether the two paths match. A player who picks the
  // default folder by hand gets false here.
  bool is_default = false;
  std::string channel;
  bool show_channels = false;
  std::vector<ChannelChoice> channels;
  bool signed_in = false;
  std::optional<std::string> gateway;  // none for the production gateway
  std::string version;
  bool dev_key = false;
  std::uint64_t bandwidth_limit = 0;
  // Text that is already JSON, placed in the reply as it is. An ordinary string would be quoted
  // and reach the page as text.
  json::Raw bandwidth_choices;
  bool close_on_play = false;
  bool run_at_sign_in = false;
  bool crash_reports = false;
  bool crash_reports_available = false;
  json::Raw computer;
  json::Raw update;
};

const json::Record<SettingsReply>& json_record(json::For<SettingsReply>) {
  using R = SettingsReply;
  static const auto record = json::Record<R>("SettingsReply")
                                 .field("install_dir", &R::install_dir)
                                 .field("default_install_dir", &R::default_install_dir)
                                 .field("is_default", &R::is_default)
                                 .field("channel", &R::channel)
                                 .field("show_channels", &R::show_channels)
                                 .field("channels", &R::channels)
                                 .field("signed_in", &R::signed_in)
                                 .field("gateway", &R::gateway)
                                 .field("version", &R::version)
                                 .field("dev_key", &R::dev_key)
                                 .field("bandwidth_limit", &R::bandwidth_limit)
                                 .field("bandwidth_choices", &R::bandwidth_choices)
                                 .field("close_on_play", &R::close_on_play)
                                 .field("run_at_sign_in", &R::run_at_sign_in)
                                 .field("crash_reports", &R::crash_reports)
                                 .field("crash_reports_available", &R::crash_reports_available)
                                 .field("computer", &R::computer)
                                 .field("update", &R::update);
  return record;
}

// Changes one field and saves the record (the settings room holds its lock
// through the save); on a failed save the reply is `failure_key`'s text.
template <typename Change>
std::optional<CommandReply> save_change(Shared& st, Change change, std::string_view failure_key) {
  // An empty return means the save succeeded. A reply means it failed, and the caller must return
  // it without going on. The cause goes to the log; the page gets the worded text.
  if (auto saved = st.settings.change_settings_saved(change, st.core.data_dir); !saved) {
    log_line(st.core.data_dir, "launcher.json not saved: " + saved.error());
    return CommandReply::error(wording::text(failure_key));
  }
  return std::nullopt;
}

// The key selects what the player reads, while the detail goes to the log alone. Several causes
// can share one key, so the log is where they can be told apart.
CommandReply refused_folder(Shared& st, std::string_view key, const std::string& detail) {
  log_line(st.core.data_dir, "install folder refused: " + detail);
  return CommandReply::error(wording::text(key));
}

// Makes the chosen folder and proves the launcher can write into it.
std::optional<CommandReply> check_install_folder(Shared& st, const std::filesystem::path& folder) {
  // A relative path would mean another folder whenever the working directory changed. This test
  // comes first because it needs no disk access.
  if (!folder.is_absolute()) {
    return refused_folder(st, "settings_folder_relative",
                          platform::debug_quoted(folder.string()) + " is not absolute");
  }
  // Asked before the folder is made, so that a path already known to be on a network share gets no
  // new folder there.
  if (auto local = engine::check_local_disk(folder); !local) {
    return refused_folder(st, "settings_folder_network", local.error().message());
  }
  if (auto made = platform::create_folders(folder); !made) {
    return refused_folder(st, "settings_folder_bad", made.error().text());
  }
  // Existing or being created does not prove a folder can be written to, so an empty file is
  // written and then removed. A failed removal is ignored, since the write has already answered
  // the question.
  const std::filesystem::path probe = folder / ".quennith-launcher-probe";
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

std::vector<Choice> bandwidth_choices() {
  std::vector<Choice> choices;
  for (std::uint64_t value : kBandwidthChoices) {
    // The value 0 stands for no cap and gets its own words, where a formatted size would read as a
    // rate of nothing. Other values are shown as a size per time unit.
    std::string label =
        value == 0 ? wording::text("settings_bandwidth_none")
                   : wording::text_with("unit_rate", {{"size", wording::format_size(value)}});
    choices.push_back(Choice{value, std::move(label)});
  }
  return choices;
}

// Saves a new install folder or goes back to the default one. The order matters: the busy test
// comes before any disk work, the folder is proved before it is saved, and the refresh starts once
// the new folder is in the settings.
CommandReply set_install_dir_command(const Invocation& in) {
  auto path = in.args.optional_text("path");
  if (!path) return CommandReply::error(path.error());
  Shared& st = *in.st;
  if (st.jobs.job_running() || st.play.game_running()) {
    return CommandReply::error(wording::text("err_busy"));
  }
  // Stays empty when the path is absent, null or only white space, and saving it empty restores
  // the default folder. "  /games/q " becomes "/games/q", while "   " trims to nothing and counts
  // as no choice.
  std::optional<std::filesystem::path> chosen;
  if (*path) {
    std::string trimmed(platform::trim_white_space(**path));
    if (!trimmed.empty()) chosen = std::filesystem::path(trimmed);
  }
  if (chosen) {
    if (auto refused = check_install_folder(st, *chosen)) return *refused;
  }
  if (auto failed = save_change(
          st, [&](LauncherSettings& s) { s.install_dir = chosen; }, "settings_folder_bad")) {
    return *failed;
  }
  log_line(st.core.data_dir, "install folder changed");
  start_refresh(in.app, st);
  return CommandReply::null();
}

// Switches the game channel. The name must be in kGameChannels and, when a gateway is set, also be
// open to the account. Either failure gives the same text, so the page does not learn which one it
// was.
CommandReply set_channel_command(const Invocation& in) {
  auto channel = in.args.text("channel");
  if (!channel) return CommandReply::error(channel.error());
  Shared& st = *in.st;
  if (st.jobs.job_running() || st.play.game_running()) {
    return CommandReply::error(wording::text("err_busy"));
  }
  // Without a gateway there is no account to ask, so this stays true and the list of known names
  // decides alone.
  bool open = true;
  if (st.core.gateway) {
    open = st.account.channel_open(*channel);
  }
  const bool known =
      std::find(kGameChannels.begin(), kGameChannels.end(), *channel) != kGameChannels.end();
  if (!known || !open) return CommandReply::error(wording::text("settings_channel_closed"));
  if (auto failed = save_change(
          st, [&](LauncherSettings& s) { s.channel = *channel; }, "settings_folder_bad")) {
    return *failed;
  }
  log_line(st.core.data_dir, "channel changed to " + *channel);
  // Done before the refresh starts, so that it does not begin with a check made for the channel
  // just left.
  st.install.forget_check();
  start_refresh(in.app, st);
  return CommandReply::null();
}

CommandReply set_bandwidth_command(const Invocation& in) {
  auto limit = in.args.unsigned_number("limit");
  if (!limit) return CommandReply::error(limit.error());
  // Accepts just the values the screen offers. Another number, if it got into the record, would be
  // set to 0 by repair_settings, so the player's cap would turn into no cap.
  if (std::find(kBandwidthChoices.begin(), kBandwidthChoices.end(), *limit) ==
      kBandwidthChoices.end()) {
    return CommandReply::error(wording::text("settings_option_failed"));
  }
  Shared& st = *in.st;
  if (auto failed = save_change(
          st, [&](LauncherSettings& s) { s.bandwidth_limit = *limit; }, "settings_option_failed")) {
    return *failed;
  }
  log_line(st.core.data_dir, "bandwidth cap changed");
  // Set after the save, so a save that fails does not change the cap for downloads.
  set_download_cap(st.settings, *limit);
  // A job under way tells its install worker at once.
  st.install.wake_job();
  return CommandReply::null();
}

CommandReply set_close_on_play_command(const Invocation& in) {
  auto on = in.args.flag("on");
  if (!on) return CommandReply::error(on.error());
  Shared& st = *in.st;
  if (auto failed = save_change(
          st, [&](LauncherSettings& s) { s.close_on_play = *on; }, "settings_option_failed")) {
    return *failed;
  }
  log_line(st.core.data_dir, "close on play changed");
  return CommandReply::null();
}

// This switch has no field in the settings record. The system holds it, and settings_command reads
// it back from there, so a change made outside the launcher shows on the screen too.
CommandReply set_run_at_sign_in_command(const Invocation& in) {
  auto on = in.args.flag("on");
  if (!on) return CommandReply::error(on.error());
  Shared& st = *in.st;
  // The system needs a program path to start. Without one the change is refused, whether it was to
  // turn the option on or off.
  auto program = program_for_start_at_sign_in();
  if (!program) return CommandReply::error(wording::text("settings_option_failed"));
  if (auto written = st.core.computer->set_start_at_sign_in(program->string(), *on); !written) {
    log_line(st.core.data_dir, "start at sign-in not changed: " + written.error());
    return CommandReply::error(wording::text("settings_option_failed"));
  }
  log_line(st.core.data_dir, *on ? "start at sign-in: on" : "start at sign-in: off");
  return CommandReply::null();
}

// Crash reports are never sent by this launcher, so the option cannot be
// turned on (or off) from the page.
CommandReply set_crash_reports_command(const Invocation& in) {
  // The argument is still read, so a missing or mistyped flag gets its own error before the
  // general refusal.
  if (auto on = in.args.flag("on"); !on) return CommandReply::error(on.error());
  return CommandReply::error(wording::text("settings_option_failed"));
}

CommandReply settings_command(const Invocation& in) {
  Shared& st = *in.st;
  // One lock at a time: each member is copied under its own lock. A change
  // that lands between two copies shows at the page's next query.
  const LauncherSettings settings = st.settings.settings();
  const bool signed_in = st.account.session_token().has_value();
  const gateway::ChannelList kept = st.account.channels();

  // Worked out once and used twice: as the folder in use when none is saved, and as the default
  // shown beside it.
  const std::filesystem::path default_dir = default_install_dir(st.core.data_dir);
  SettingsReply reply;
  // A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry. The converted
  // text is for display and can differ from the real path, so it must not be used to open the
  // folder.
  reply.install_dir = platform::utf8_lossy(settings.install_dir.value_or(default_dir).string());
  reply.default_install_dir = platform::utf8_lossy(default_dir.string());
  reply.is_default = !settings.install_dir.has_value();
  reply.channel = settings.channel;
  // Without a gateway the choice does not depend on an account, so it shows to everyone. With one
  // it waits until the player has signed in.
  reply.show_channels = !st.core.gateway || signed_in;
  for (std::string_view channel : kGameChannels) {
    bool open = true;
    // With a gateway a channel is closed unless the account's list has an entry that opens it. If
    // the list holds one channel as open and another as closed, a third that it does not mention
    // is closed too.
    if (st.core.gateway) {
      open = std::any_of(kept.begin(), kept.end(), [&](const gateway::ChannelOpen& entry) {
        return entry.channel == channel && entry.open;
      });
    }
    reply.channels.push_back(ChannelChoice{std::string(channel), open});
  }
  reply.signed_in = signed_in;
  // Left empty without a gateway as well as for the production one, so an address appears just
  // when another gateway is in use.
  if (st.core.gateway && !st.core.gateway->is_production()) {
    reply.gateway = gateway::trim_trailing_slashes(st.core.gateway->address_text());
  }
  reply.version = QN_VERSION;
  reply.bandwidth_limit = settings.bandwidth_limit;
  reply.bandwidth_choices = json::Raw{choices_json(bandwidth_choices())};
  reply.close_on_play = settings.close_on_play;
  // If the program's path cannot be found, the reply keeps false and the rest of the screen still
  // loads.
  if (auto program = program_for_start_at_sign_in()) {
    reply.run_at_sign_in = st.core.computer->starts_at_sign_in(program->string());
  }
  reply.computer = json::Raw{computer_json(check_prerequisites(*st.core.computer))};
  reply.update = json::Raw{update_json(st.launcher_update.view())};
  return CommandReply::json(json::write(reply));
}

}  // namespace

// The settings screen: its reply and each change of a setting.
std::span<const CommandEntry> settings_commands() {
  // The names are what the page invokes, so renaming one here means changing the page as well. The
  // table is static because the span refers to it after the call.
  static constexpr auto kCommands = std::to_array<CommandEntry>({
      {"set_install_dir", set_install_dir_command},
      {"set_channel", set_channel_command},
      {"set_bandwidth", set_bandwidth_command},
      {"set_close_on_play", set_close_on_play_command},
      {"set_run_at_sign_in", set_run_at_sign_in_command},
      {"set_crash_reports", set_crash_reports_command},
      {"settings", settings_command},
  });
  return kCommands;
}

}  // namespace launcher
