#pragma once

#include <optional>
#include <string_view>

namespace shellhost {

// The launcher page's queries answered with fixed records.
std::optional<std::string_view> fixed_payload(std::string_view command);

}  // namespace shellhost
