#pragma once

#include <string>
#include <string_view>

namespace manifest::detail {

// The text between double quotes with the escapes an error message uses:
// \\ \" \t \r \n \0, and \u{hex} for characters that would not show, or would
// join the character before them. Bytes that are not UTF-8 are written as
// \x{hex} so that nothing unreadable reaches a log.
std::string debug_quoted(std::string_view text);

}  // namespace manifest::detail
