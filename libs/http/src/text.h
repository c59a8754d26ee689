#pragma once

#include <string_view>

namespace http::detail {

// Without blanks (space, tab) at either end.
std::string_view trim_blanks(std::string_view text);
// An RFC 9110 token: method and header names.
bool is_token(std::string_view text);

}  // namespace http::detail
