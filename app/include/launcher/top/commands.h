#pragma once

// The page's commands: each invocation names a command and carries one JSON
// object of arguments; the reply is a JSON value or an error text the page
// shows unchanged. Commands return at once; long work runs on threads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/app_link.h"
#include "launcher/top/shared_ref.h"

namespace launcher {

struct CommandReply {
  bool ok = true;
  // ok: the JSON reply; otherwise the error text.
  std::string text;

  static CommandReply json(std::string text) { return {true, std::move(text)}; }
  static CommandReply null() { return {true, "null"}; }
  static CommandReply error(std::string text) { return {false, std::move(text)}; }
  bool operator==(const CommandReply&) const = default;
};

// Runs the command `name`, on the main thread. None: `name` is not one of
// the launcher's commands, which the shell refuses as not found.
std::optional<CommandReply> invoke_handler(const AppHandle& app, const SharedRef& st,
                                           std::string_view name, std::string_view args_json);

// Every command name the page may invoke.
const std::vector<std::string_view>& command_names();

}  // namespace launcher
