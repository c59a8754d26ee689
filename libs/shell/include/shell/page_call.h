#pragma once

// What a message from the page asks for, and whether the page may ask it.
// Pure: the window code only carries the answer out.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/context.h"

namespace shell {

enum class PageCallKind { Command, Listen, Unlisten, Emit, EmitTo };

struct PageCall {
  PageCallKind kind = PageCallKind::Command;
  std::string name;                   // the command, or the event of an event operation
  std::string args_json;              // the argument object as compact JSON
  std::string target;                 // emit_to only: the window label
  std::string payload_json = "null";  // emit and emit_to
};

// message_json is what the page interface posts: {"cmd": ..., "args": {...}}.
// Names starting "plugin:" are the shell's own operations and pass only when
// a grant names them for window "main"; every other name is a command of the
// program. Fails with the text the page gets.
base::Result<PageCall, std::string> read_page_call(std::string_view message_json,
                                                   const std::vector<PageGrant>& grants);

// Event names are kept to letters, digits and "-/:_" so they stay data.
bool is_valid_event_name(std::string_view name);

// Whether an address belongs to the page's own origin.
bool is_own_page_address(std::string_view uri);

std::string command_not_found(std::string_view name);

}  // namespace shell
