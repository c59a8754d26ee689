#pragma once

// Rules on gateway addresses written as text; none of them parses.

#include <string>
#include <string_view>

namespace gateway {

// A copy of `text` without all of its trailing "/" characters.
std::string trim_trailing_slashes(std::string_view text);

}  // namespace gateway
