/*
 * Finds the body for a command the page names and runs it. One constant table ties names to
 * bodies; both the dispatch and the list of names read it, so the two cannot drift apart.
 */
#include "launcher/page/commands.h"

#include <array>
#include <utility>

#include "page/command_bodies.h"

namespace launcher {
namespace {

struct Entry {
  std::string_view name;
  CommandBody body;
};

// The names are what the page sends and must match byte for byte. The size follows from the rows.
// Lookup takes the first match, so a second row with the same name would never run.
constexpr auto kCommands = std::to_array<Entry>({
    {"wording", wording_command},
    {"view", view_command},
    {"account", account_command},
    {"world", world_command},
    {"update", update_command},
    {"news", news_command},
    {"computer", computer_command},
    {"crash", crash_command},
    {"settings", settings_command},
    {"primary", primary_command},
    {"stop", stop_command},
    {"refresh", refresh_command},
    {"repair", repair_command},
    {"rollback", rollback_command},
    {"set_install_dir", set_install_dir_command},
    {"set_channel", set_channel_command},
    {"set_bandwidth", set_bandwidth_command},
    {"set_close_on_play", set_close_on_play_command},
    {"set_run_at_sign_in", set_run_at_sign_in_command},
    {"set_crash_reports", set_crash_reports_command},
    {"set_update_on_start", set_update_on_start_command},
    {"check_launcher_update", check_launcher_update_command},
    {"install_update", install_update_command},
    {"sign_in", sign_in_command},
    {"sign_in_browser", sign_in_browser_command},
    {"cancel_sign_in", cancel_sign_in_command},
    {"reopen_browser", reopen_browser_command},
    {"create_account", create_account_command},
    {"sign_out", sign_out_command},
    {"sign_out_everywhere", sign_out_everywhere_command},
    {"open_news", open_news_command},
    {"open_prerequisite", open_prerequisite_command},
    {"send_crash_report", send_crash_report_command},
    {"dismiss_crash", dismiss_crash_command},
});

}  // namespace

// An empty result means that no command has this name, which is different from a reply that
// reports a failure. The arguments are built only after a name has matched, and they outlive the
// call to the body.
std::optional<CommandReply> invoke_handler(const AppHandle& app, const SharedRef& st,
                                           std::string_view name, std::string_view args_json) {
  for (const Entry& entry : kCommands) {
    if (entry.name != name) continue;
    const CommandArgs args(name, args_json);
    return entry.body(Invocation{app, st, args});
  }
  return std::nullopt;
}

const std::vector<std::string_view>& command_names() {
  // Filled once, on the first call, in table order. The views point at string literals, so they
  // stay valid for the whole run.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const Entry& entry : kCommands) all.push_back(entry.name);
    return all;
  }();
  return names;
}

}  // namespace launcher
