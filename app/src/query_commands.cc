/*
 * Answers the page's questions about the launcher's current state. Each command reads from the
 * shared state behind in.st, or has the computer looked at, and returns the result as a JSON
 * reply, with the layout mostly left to the payload writers. settings_command is the large one: it
 * joins settings, channels, session, update and computer into one object. It gathers its values
 * first and writes the JSON afterwards, so the channel list is not held during the writing.
 */
#include <array>

#include "command_bodies.h"
#include "json/writer.h"
#include "launcher/log.h"
#include "launcher/services/news.h"
#include "launcher/services/prerequisites.h"
#include "platform/running_programs.h"
#include "platform/text.h"
#include "wording/wording.h"

namespace launcher {
namespace {

// The page gets the channels in this order, and a channel the gateway names that is not listed
// here is left out. The views point at literals, so they can be kept in Held.
constexpr std::array<std::string_view, 3> kGameChannels = {"pre-alpha", "test", "dev"};

std::vector<Choice> bandwidth_choices() {
  std::vector<Choice> choices;
  for (std::uint64_t value : kBandwidthChoices) {
    // Zero means no limit and gets its own words; formatted like the rest, it would read as a rate
    // of zero.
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
  json::Writer w;
  w.begin_object();
  for (const auto& [key, text] : wording::table()) {
    w.key(key);
    w.string(text);
  }
  w.end_object();
  return CommandReply::json(w.take());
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
  // The entries are turned into page items while the list is held; the result is a separate
  // vector, so the JSON is written after the list is let go.
  std::vector<NewsItem> items = in.st->news.with(
      [](const std::vector<NewsEntry>& entries) { return news_items_view(entries); });
  return CommandReply::json(news_json(items));
}

// Unlike the neighbouring commands, this one has no stored view to read: it calls
// check_prerequisites for each request.
CommandReply computer_command(const Invocation& in) {
  return CommandReply::json(computer_json(check_prerequisites(*in.st->computer)));
}

CommandReply crash_command(const Invocation& in) {
  return CommandReply::json(crash_json(in.st->crash.get()));
}

CommandReply settings_command(const Invocation& in) {
  Shared& st = *in.st;
  // One copy serves the whole answer, so a change of settings midway cannot mix old and new
  // values.
  const LauncherSettings settings =
      st.settings.with([](const LauncherSettings& s) { return clone_settings(s); });
  const std::filesystem::path default_dir = default_install_dir(st.data_dir);
  const std::filesystem::path install_dir = settings.install_dir.value_or(default_dir);
  // Without a gateway the channels are shown to everyone; with one, a session token is needed.
  const bool show_channels = !st.gateway || st.session.session_token().has_value();

  // Carries the values out of the callback below, so they outlive the hold on the channel list.
  struct Held {
    std::vector<std::pair<std::string_view, bool>> channels;
    bool signed_in = false;
    std::optional<std::string> gateway;
    std::vector<Choice> choices;
    bool run_at_sign_in = false;
    ComputerView computer;
    UpdateView update;
  };
  // The channel list, the session and the update view are read as one
  // moment: the channel list is held while the other two are copied.
  Held held = st.channels.with([&](const gateway::ChannelList& kept) {
    Held h;
    for (std::string_view channel : kGameChannels) {
      // Without a gateway every channel is open. With one, a channel starts closed and needs an
      // open entry of the same name: if the list holds just an open "test", then "pre-alpha" and
      // "dev" are reported closed.
      bool open = true;
      if (st.gateway) {
        open = false;
        for (const gateway::ChannelOpen& entry : kept) {
          if (entry.channel == channel && entry.open) open = true;
        }
      }
      h.channels.emplace_back(channel, open);
    }
    h.signed_in = st.session.session_token().has_value();
    // The address is passed on when it is not the production one; otherwise the page gets null.
    if (st.gateway && !st.gateway->is_production()) {
      h.gateway = gateway::trim_trailing_slashes(st.gateway->address_text());
    }
    h.choices = bandwidth_choices();
    // If the program's own path cannot be found, run_at_sign_in stays false.
    if (auto program = platform::own_program_path()) {
      h.run_at_sign_in = st.computer->starts_at_sign_in(program->string());
    }
    h.computer = check_prerequisites(*st.computer);
    // Read inside the callback so that it belongs to the same moment as the channels. Moving it
    // out would let an update change slip in between.
    h.update = st.update.get();
    return h;
  });

  json::Writer w;
  w.begin_object();
  w.key("install_dir");
  // A path may hold text that is not valid UTF-8, which JSON cannot carry, so it is converted for
  // display and may differ from the real path.
  w.string(platform::utf8_lossy(install_dir.string()));
  w.key("default_install_dir");
  w.string(platform::utf8_lossy(default_dir.string()));
  w.key("is_default");
  // Tells whether a folder was chosen, not whether the paths differ: choosing the default folder
  // explicitly gives false.
  w.boolean(!settings.install_dir.has_value());
  w.key("channel");
  w.string(settings.channel);
  w.key("show_channels");
  w.boolean(show_channels);
  w.key("channels");
  w.begin_array();
  for (const auto& [channel, open] : held.channels) {
    w.begin_object();
    w.key("channel");
    w.string(channel);
    w.key("open");
    w.boolean(open);
    w.end_object();
  }
  w.end_array();
  w.key("signed_in");
  w.boolean(held.signed_in);
  w.key("gateway");
  if (held.gateway) {
    w.string(*held.gateway);
  } else {
    w.null();
  }
  w.key("version");
  w.string(QN_VERSION);
  w.key("dev_key");
  w.boolean(false);
  w.key("bandwidth_limit");
  w.unsigned_integer(settings.bandwidth_limit);
  w.key("bandwidth_choices");
  // choices_json has already produced JSON; writing it with string() would send the page a quoted
  // text instead of an array.
  w.raw(choices_json(held.choices));
  w.key("close_on_play");
  w.boolean(settings.close_on_play);
  w.key("run_at_sign_in");
  w.boolean(held.run_at_sign_in);
  w.key("crash_reports");
  w.boolean(false);
  w.key("crash_reports_available");
  w.boolean(false);
  w.key("computer");
  w.raw(computer_json(held.computer));
  w.key("update");
  w.raw(update_json(held.update));
  w.end_object();
  return CommandReply::json(w.take());
}

}  // namespace launcher
