#pragma once

#include <string_view>
#include <vector>

namespace manifest::detail {

// Splits at line feeds; a carriage return right before a line feed belongs
// to the line end, and a final line feed starts no further line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace manifest::detail
