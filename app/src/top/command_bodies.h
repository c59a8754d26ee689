#pragma once

// The page's commands, by room. Each body runs on the main thread with its
// arguments already at hand and replies exactly once.

#include <span>
#include <string_view>

#include "launcher/top/commands.h"
#include "top/command_args.h"

namespace launcher {

struct Invocation {
  const AppHandle& app;
  const SharedRef& st;
  const CommandArgs& args;
};

using CommandBody = CommandReply (*)(const Invocation&);

struct CommandEntry {
  std::string_view name;
  CommandBody body;
};

// Each room's commands, the name the page invokes beside its body: a new
// command is written once, in the room that holds its behaviour.
std::span<const CommandEntry> query_commands();
std::span<const CommandEntry> settings_commands();
std::span<const CommandEntry> action_commands();

}  // namespace launcher
