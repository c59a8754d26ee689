/*
 * Picks the proxy from environment variables in a fixed order of preference, passing over unset or
 * unusable values, then joins the hosts to be reached directly. Variables are read through the
 * lookup passed in, so the choice can be made from any source.
 */
#include "proxy_environment.h"

#include <string>
#include <string_view>

#include "platform/text.h"
#include "text.h"

namespace http::detail {
namespace {

// A value libcurl can use as a proxy: "host:port" or a URL of a proxy scheme
// libcurl speaks.
bool usable_proxy(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value) {
    // Blanks inside the value, control bytes and DEL rule it out.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  std::size_t scheme_end = value.find("://");
  if (scheme_end == std::string_view::npos) return true;
  std::string_view scheme = value.substr(0, scheme_end);
  for (std::string_view known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (platform::equals_ignoring_ascii_case(scheme, known)) return value.size() > scheme_end + 3;
  }
  return false;
}

std::string value_of(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value == nullptr ? std::string() : std::string(trim_blanks(value));
}

}  // namespace

ProxyChoice proxy_from_environment(const EnvironmentLookup& lookup) {
  ProxyChoice choice;
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    std::string value = value_of(lookup, name);
    if (usable_proxy(value)) {
      choice.proxy = value;
      break;
    }
  }
  if (choice.proxy.empty()) return choice;
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    std::string value = value_of(lookup, name);
    // The same list under both names is taken once; "a" and "b" become "a,b".
    if (value.empty() || value == choice.no_proxy) continue;
    if (!choice.no_proxy.empty()) choice.no_proxy += ",";
    choice.no_proxy += value;
  }
  return choice;
}

}  // namespace http::detail
