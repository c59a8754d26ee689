#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shellhost {

// The launcher page's commands answered with fixed replies: the real
// wording table, the queries with fixed records, every other command null.
std::optional<std::string> fixed_payload(std::string_view command);

}  // namespace shellhost
