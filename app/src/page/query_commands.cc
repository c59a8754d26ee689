/*
 * Answers the page's questions about the launcher's current state. Most bodies copy one member out
 * of Shared and write it as JSON; the settings reply gathers several members and fresh checks of
 * the computer into one object. Only the wording query leaves a trace, a line in the log.
 */
#include <algorithm>

#include "gateway/address.h"
#include "gateway/gateway.h"
#include "launcher/core/installed_program.h"
#include "launcher/core/log.h"
#include "launcher/core/shared.h"
#include "launcher/diagnostics/prerequisites.h"
#include "launcher/news/news.h"
#include "page/command_bodies.h"
#include "platform/text.h"
#include "system/computer.h"
#include "wording/wording.h"

namespace launcher {
namespace {

std::vector<Choice> bandwidth_choices() {
  std::vector<Choice> choices;
  for (std::uint64_t value : kBandwidthChoices) {
    // Zero gets the wording for no limit, because a formatted size of 0 would read as a rate. The
    // other values are shown as a size within the rate wording.
    std::string label =
        value == 0 ? wording::text("settings_bandwidth_none")
                   : wording::text_with("unit_rate", {{"size", wording::format_size(value)}});
    choices.push_back(Choice{value, std::move(label)});
  }
  return choices;
}

}  // namespace

CommandReply wording_command(const Invocation& in) {
  // The page asks once per load, so the log shows every load of the page.
  log_line(in.st->data_dir, "page loaded");
  return CommandReply::json(wording::table_json());
}

CommandReply view_command(const Invocation& in) {
  return CommandReply::json(view_json(in.st->view.get()));
}

CommandReply account_command(const Invocation& in) {
  return CommandReply::json(account_json(in.st->account.get()));
}

CommandReply world_command(const Invocation& in) {
  return CommandReply::json(world_json(in.st->world.get()));
}

CommandReply update_command(const Invocation& in) {
  return CommandReply::json(update_json(in.st->update.get()));
}

CommandReply news_command(const Invocation& in) {
  std::vector<NewsItem> items = in.st->news.with(
      [](const std::vector<NewsEntry>& entries) { return news_items_view(entries); });
  return CommandReply::json(news_json(items));
}

CommandReply computer_command(const Invocation& in) {
  // Looks at the computer now, so something installed since the last query shows without a
  // restart.
  return CommandReply::json(computer_json(check_prerequisites(*in.st->computer)));
}

CommandReply crash_command(const Invocation& in) {
  return CommandReply::json(crash_json(in.st->crash.get()));
}

CommandReply settings_command(const Invocation& in) {
  Shared& st = *in.st;
  // One lock at a time: each member is copied under its own lock. A change
  // that lands between two copies shows at the page's next query.
  const LauncherSettings settings =
      st.settings.with([](const LauncherSettings& s) { return clone_settings(s); });
  // Only the presence of a token counts here; the token itself does not go into the reply.
  const bool signed_in = st.session.session_token().has_value();
  const gateway::ChannelList kept = st.channels.get();

  const std::filesystem::path default_dir = default_install_dir(st.data_dir);
  SettingsReply reply;
  // An unset folder shows as the default one. The conversion is lossy, so a path that is not valid
  // UTF-8 can look different from the real one: the text is for showing.
  reply.install_dir = platform::utf8_lossy(settings.install_dir.value_or(default_dir).string());
  reply.default_install_dir = platform::utf8_lossy(default_dir.string());
  // Tells whether a folder was set, not whether the paths differ: choosing the default folder by
  // hand still gives false.
  reply.is_default = !settings.install_dir.has_value();
  reply.channel = settings.channel;
  reply.show_channels = !st.gateway || signed_in;
  for (std::string_view channel : kGameChannels) {
    // Without a gateway every channel counts as open. With one, a channel needs an entry of its
    // own marked open, so a missing entry means closed, and an empty list closes them all.
    bool open = true;
    if (st.gateway) {
      open = std::any_of(kept.begin(), kept.end(), [&](const gateway::ChannelOpen& entry) {
        return entry.channel == channel && entry.open;
      });
    }
    reply.channels.push_back(ChannelChoice{std::string(channel), open});
  }
  reply.signed_in = signed_in;
  // The address is filled in only for a gateway other than the production one; otherwise the field
  // keeps its initial value.
  if (st.gateway && !st.gateway->is_production()) {
    reply.gateway = gateway::trim_trailing_slashes(st.gateway->address_text());
  }
  reply.version = QN_VERSION;
  reply.bandwidth_limit = settings.bandwidth_limit;
  reply.bandwidth_choices = bandwidth_choices();
  reply.close_on_play = settings.close_on_play;
  // If the program's own path is not known, the sign-in setting cannot be looked up and the field
  // keeps its initial value.
  if (auto program = program_for_start_at_sign_in()) {
    reply.run_at_sign_in = st.computer->starts_at_sign_in(program->string());
  }
  reply.computer = check_prerequisites(*st.computer);
  reply.update = st.update.get();
  return CommandReply::json(settings_reply_json(reply));
}

}  // namespace launcher
