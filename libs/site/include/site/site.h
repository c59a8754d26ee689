#pragma once

// The developers' web site, as this launcher was built: its host, and the
// addresses of its pages.

#include <string>
#include <string_view>

namespace site {

// The site's host, lower case, without "www.".
std::string_view host();

// "https://{host}" followed by `path`, which begins with "/".
std::string page(std::string_view path);

}  // namespace site
