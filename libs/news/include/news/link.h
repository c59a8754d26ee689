#pragma once

// The article link rule: a news item's link is kept, and later opened, only
// when it is an https address on the developers' web site (the site's host,
// the build setting of site::host(), or its www. host) that leads to no
// account page.

#include <optional>
#include <string>
#include <string_view>

namespace news {

// Paths that lead to the account pages; a link there could walk a player
// into confirming a pairing or a reset that someone else started.
inline constexpr std::string_view kRefusedPaths[] = {"/pair", "/verify", "/reset", "/forgot"};

// The address in the URL parser's serialised form, or none when the rule
// refuses it. Pure; never logs.
std::optional<std::string> check_link(std::string_view text);

}  // namespace news
