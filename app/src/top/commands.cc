/*
 * Runs a page command by walking the rooms' tables for its name; command_names reads the same
 * tables, so its list matches what can be invoked.
 */
#include "launcher/top/commands.h"

#include <array>
#include <utility>

#include "top/command_bodies.h"

namespace launcher {
namespace {

constexpr std::array<std::span<const CommandEntry> (*)(), 3> kRooms = {
    query_commands, settings_commands, action_commands};

}  // namespace

std::optional<CommandReply> invoke_handler(const AppHandle& app, const SharedRef& st,
                                           std::string_view name, std::string_view args_json) {
  for (const auto room : kRooms) {
    for (const CommandEntry& entry : room()) {
      if (entry.name != name) continue;
      // Parsed once a name matches, and gone when the body returns, so a body must not keep a
      // reference to it.
      const CommandArgs args(name, args_json);
      return entry.body(Invocation{app, st, args});
    }
  }
  return std::nullopt;
}

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const auto room : kRooms) {
      for (const CommandEntry& entry : room()) all.push_back(entry.name);
    }
    return all;
  }();
  return names;
}

}  // namespace launcher
