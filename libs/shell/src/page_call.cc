/*
 * Turns one JSON message from the page into a PageCall, or into an error text. read_page_call
 * parses the message, takes its cmd and args, and then splits on the name's prefix. A name without
 * the prefix passes through as a plain command, with no grant looked up here; a prefixed one must
 * be in the table of event operations and be covered by a grant. An event call then has its event
 * name checked, and what else it needs is taken from the same args.
 */
#include "shell/page_call.h"

#include <array>
#include <nlohmann/json.hpp>

namespace shell {

namespace {

using nlohmann::json;

constexpr std::string_view kShellPrefix = "plugin:";

struct EventOperation {
  std::string_view name;
  PageCallKind kind;
};

constexpr std::array<EventOperation, 4> kEventOperations{{
    {"plugin:event|listen", PageCallKind::Listen},
    {"plugin:event|unlisten", PageCallKind::Unlisten},
    {"plugin:event|emit", PageCallKind::Emit},
    {"plugin:event|emit_to", PageCallKind::EmitTo},
}};

// One matching grant is enough: it must be marked local_page_only, name exactly this operation and
// list the window "main" or "*". An empty list allows nothing.
bool grant_allows(const std::vector<PageGrant>& grants, std::string_view operation) {
  for (const auto& grant : grants) {
    if (grant.operation != operation || !grant.local_page_only) continue;
    for (const auto& window : grant.windows) {
      if (window == "main" || window == "*") return true;
    }
  }
  return false;
}

base::Result<std::string, std::string> event_name(const json& args, std::string_view operation) {
  auto it = args.find("event");
  if (it == args.end() || !it->is_string()) {
    return base::fail(std::string(operation) + ": the event name is missing");
  }
  std::string name = it->get<std::string>();
  if (!is_valid_event_name(name)) {
    return base::fail(std::string(operation) + ": invalid event name `" + name + "`");
  }
  return name;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_own_page_address(std::string_view uri) {
  std::string_view origin = kPageOrigin;
  if (uri.substr(0, origin.size()) != origin) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

base::Result<PageCall, std::string> read_page_call(std::string_view message_json,
                                                   const std::vector<PageGrant>& grants) {
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next check
  // turns into an error.
  json message = json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return base::fail(std::string("the call is not a JSON object"));
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return base::fail(std::string("the call names no command"));
  }
  std::string name = cmd->get<std::string>();
  json args = json::object();
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) {
      return base::fail("invalid args for command `" + name + "`: not a JSON object");
    }
    args = *it;
  }

  if (name.substr(0, kShellPrefix.size()) != kShellPrefix) {
    return PageCall{PageCallKind::Command, name,
                    args.dump(-1, ' ', false, json::error_handler_t::replace), "", "null"};
  }
  for (const auto& op : kEventOperations) {
    if (op.name != name) continue;
    // Leaving the loop here gives an ungranted operation the same error as an unknown one.
    if (!grant_allows(grants, name)) break;
    PageCall call{op.kind, TRY(event_name(args, name)),
                  args.dump(-1, ' ', false, json::error_handler_t::replace), "", "null"};
    if (op.kind == PageCallKind::Emit || op.kind == PageCallKind::EmitTo) {
      // Without a payload the call keeps the JSON text null it was built with.
      if (auto payload = args.find("payload"); payload != args.end()) {
        call.payload_json = payload->dump(-1, ' ', false, json::error_handler_t::replace);
      }
    }
    if (op.kind == PageCallKind::EmitTo) {
      auto target = args.find("target");
      if (target == args.end() || !target->is_string()) {
        return base::fail(name + ": the target is missing");
      }
      call.target = target->get<std::string>();
    }
    return call;
  }
  return base::fail(name + " not allowed: the page holds no grant for it");
}

}  // namespace shell
