/*
 * Answers launcher page commands from constant tables, so the page can be drawn and tested without
 * the real core behind it. A lookup tries the generated wording table first, then the queries with
 * their JSON records, then the actions, which all share the reply null. The list of command names
 * is built from the same two tables, so a new table entry shows up in both functions. Nothing here
 * changes after start, so the order of calls does not matter.
 */
#include "fixed_payloads.h"

#include <array>
#include <utility>

#include "wording/wording.h"

namespace shellhost {
namespace {

// A ready launcher without a gateway and with nothing to announce: the page's
// start draws these, and the window tests replace what they look at.
// Lists, not counts: a new command is one more line.
constexpr auto kQueries = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"view", R"({"state":"ready","text":"Ready to play","button":"action_play","action":"play",)"
             R"("can_stop":false,"progress":null})"},
    {"account", R"({"state":"no_gateway","who":"Playing offline","code":null,"message":""})"},
    {"world", R"({"text":"The world is open","quiet":false})"},
    {"update", R"({"state":"none","text":"","notes":"","can_install":false,"can_schedule":false,)"
               R"("message":"","progress":null})"},
    {"news", R"({"items":[],"text":"No news could be fetched yet."})"},
    {"computer", R"({"items":[],"notice":null,"notice_id":null})"},
    {"crash", R"({"state":"none","text":""})"},
    {"settings",
     R"({"install_dir":"/home/player/Quennith/client","default_install_dir":"/home/player/Quennith/client",)"
     R"("is_default":true,"channel":"pre-alpha","show_channels":true,)"
     R"("channels":[{"channel":"pre-alpha","open":true},{"channel":"test","open":true},)"
     R"({"channel":"dev","open":false}],"signed_in":false,"gateway":null,"version":"0.1.1",)"
     R"("dev_key":false,"bandwidth_limit":0,"bandwidth_choices":[{"value":0,"label":"No limit"},)"
     R"({"value":1048576,"label":"1.0 MB/s"},{"value":2097152,"label":"2.0 MB/s"},)"
     R"({"value":5242880,"label":"5.0 MB/s"},{"value":10485760,"label":"10 MB/s"},)"
     R"({"value":26214400,"label":"25 MB/s"},{"value":52428800,"label":"50 MB/s"}],)"
     R"("close_on_play":false,"run_at_sign_in":false,"crash_reports":false,)"
     R"("crash_reports_available":false,"computer":{"items":[],"notice":null,"notice_id":null},)"
     R"("update":{"state":"none","text":"","notes":"","can_install":false,"can_schedule":false,)"
     R"("message":"","progress":null}})"},
});

// The page's other commands: each succeeds with null, as most of the
// core's do.
constexpr auto kActions = std::to_array<std::string_view>({
    "primary",
    "stop",
    "repair",
    "rollback",
    "sign_in",
    "sign_in_browser",
    "create_account",
    "reopen_browser",
    "cancel_sign_in",
    "sign_out",
    "sign_out_everywhere",
    "install_update",
    "set_update_on_start",
    "check_launcher_update",
    "open_prerequisite",
    "open_news",
    "send_crash_report",
    "dismiss_crash",
    "set_install_dir",
    "set_channel",
    "set_bandwidth",
    "set_close_on_play",
    "set_run_at_sign_in",
    "set_crash_reports",
});

}  // namespace

// Returns JSON text ready to send. An empty optional means the command is unknown, which differs
// from the text "null": that is a successful reply without a value. The shell host turns the first
// into not_found() and the second into ok().
std::optional<std::string> fixed_payload(std::string_view command) {
  // Made by the wording library at each call, so the page gets the real texts and not a copy that
  // could fall behind.
  if (command == "wording") return wording::table_json();
  for (const auto& [name, payload] : kQueries) {
    // The table holds views of string literals; the caller gets a string of its own that it may
    // move from.
    if (name == command) return std::string(payload);
  }
  for (std::string_view name : kActions) {
    if (name == command) return std::string("null");
  }
  return std::nullopt;
}

// The names come in lookup order: wording, queries, actions. The views point at string literals,
// so they stay valid for the whole run, even after the vector is gone.
std::vector<std::string_view> fixed_commands() {
  // "wording" is in neither table, so it is named by hand here and in fixed_payload(); a further
  // command handled outside the tables would need both places too.
  std::vector<std::string_view> names = {"wording"};
  for (const auto& [name, payload] : kQueries) names.push_back(name);
  names.insert(names.end(), kActions.begin(), kActions.end());
  return names;
}

}  // namespace shellhost
