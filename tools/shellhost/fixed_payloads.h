#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shellhost {

// The launcher page's commands answered with fixed replies: the real
// wording table, the queries with fixed records, every other command null.
std::optional<std::string> fixed_payload(std::string_view command);

// Every command fixed_payload answers, so the launcher's tests can hold the
// list against the core's and the page's.
std::vector<std::string_view> fixed_commands();

}  // namespace shellhost
