/*
 * Answers the page's questions about the launcher's present state. Each body takes a view from its
 * room in Shared, or builds the record on the spot, and returns it as JSON text. None of them
 * reads an argument, so they have no error reply.
 */
#include <array>
#include <span>

#include "launcher/core/log.h"
#include "launcher/diagnostics/prerequisites.h"
#include "launcher/news/news.h"
#include "launcher/top/shared.h"
#include "platform/text.h"
#include "system/computer.h"
#include "top/command_bodies.h"
#include "wording/wording.h"

namespace launcher {
namespace {

CommandReply wording_command(const Invocation& in) {
  // The page asks once per load, so the log shows every load of the page.
  log_line(in.st->core.data_dir, "page loaded");
  return CommandReply::json(wording::table_json());
}

CommandReply view_command(const Invocation& in) {
  return CommandReply::json(view_json(in.st->page.view()));
}

CommandReply account_command(const Invocation& in) {
  return CommandReply::json(account_json(in.st->account.account_view()));
}

// The world view is kept by the account room, like the account itself.
CommandReply world_command(const Invocation& in) {
  return CommandReply::json(world_json(in.st->account.world_view()));
}

CommandReply update_command(const Invocation& in) {
  return CommandReply::json(update_json(in.st->launcher_update.view()));
}

CommandReply news_command(const Invocation& in) {
  return CommandReply::json(news_json(in.st->news.view()));
}

// The prerequisites are checked again for each query, so a runtime installed since the last one
// can show without a restart.
CommandReply computer_command(const Invocation& in) {
  return CommandReply::json(computer_json(check_prerequisites(*in.st->core.computer)));
}

CommandReply crash_command(const Invocation& in) {
  return CommandReply::json(crash_json(in.st->crash.view()));
}

}  // namespace

// The queries: each answers with the record the page asks for.
std::span<const CommandEntry> query_commands() {
  // Static, because the caller gets a span over the table and not a copy.
  static constexpr auto kCommands = std::to_array<CommandEntry>({
      {"wording", wording_command},
      {"view", view_command},
      {"account", account_command},
      {"world", world_command},
      {"update", update_command},
      {"news", news_command},
      {"computer", computer_command},
      {"crash", crash_command},
  });
  return kCommands;
}

}  // namespace launcher
