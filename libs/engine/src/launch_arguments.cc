/*
 * Decides which extra arguments a caller may pass on to the game. Each must read -name=value, with
 * one of two known names, matched by exact case, and a value that fits that name's rule. The first
 * one refused ends the check, and an empty list passes.
 */
#include "engine/launch_arguments.h"

#include <string_view>

namespace engine {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool launch_code_allowed(std::string_view value) {
  if (value.empty() || value.size() > 64) return false;
  for (char c : value) {
    if (!is_ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

bool gateway_allowed(std::string_view value) {
  constexpr std::string_view kScheme = "http://";
  if (value.substr(0, kScheme.size()) != kScheme) return false;
  const std::string_view rest = value.substr(kScheme.size());
  // The last colon, because the host [::1] has colons of its own.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = rest.substr(0, colon);
  const std::string_view port = rest.substr(colon + 1);
  if (host != "[::1]" && host != "127.0.0.1" && host != "localhost") return false;
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Only letters and digits of the name reach the error: the value, and any
// control or quoting character a hostile answer might carry, never do.
std::string sanitised_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Counts the characters kept, not those read.
    if (out.size() == 32) break;
    if (is_ascii_alnum(c)) out += c;
  }
  return out;
}

}  // namespace

base::Result<void, EngineError> check_launch_arguments(const std::vector<std::string>& extra) {
  for (const std::string& argument : extra) {
    const std::string_view text = argument;
    const std::size_t equals = text.find('=');
    if (text.empty() || text.front() != '-' || equals == std::string_view::npos) {
      return base::fail(EngineError::arg_not_allowed(""));
    }
    // The text starts with a dash, so `equals` is at least 1 and the length can't wrap. In
    // -LaunchCode=ab it is 11, which gives the ten characters of the name.
    const std::string_view name = text.substr(1, equals - 1);
    const std::string_view value = text.substr(equals + 1);
    bool allowed = false;
    if (name == "LaunchCode") {
      allowed = launch_code_allowed(value);
    } else if (name == "Gateway") {
      allowed = gateway_allowed(value);
    }
    if (!allowed) return base::fail(EngineError::arg_not_allowed(sanitised_name(name)));
  }
  return {};
}

}  // namespace engine
