#include "news/link.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "site/site.h"
#include "url/url.h"

namespace news {
namespace {

bool begins_with_refused(std::string_view path) {
  const std::string lowered = platform::ascii_lower(path);
  for (std::string_view refused : kRefusedPaths) {
    if (std::string_view(lowered).starts_with(refused)) return true;
  }
  return false;
}

// The path a web server routes: decoded once, its repeated "/" merged and
// its "." and ".." segments resolved, as the common servers do by default
// ("//pair" and "/a%2F..%2Fpair" reach "/pair"). None when no such path can
// be told: a ".." that climbs above the root, or an escape of "/" or "."
// that a second decoding would turn into one (whether it happens is the
// server's choice).
std::optional<std::string> routed_path(std::string_view path) {
  const std::string decoded = platform::percent_decode(path);
  const std::string lowered = platform::ascii_lower(decoded);
  if (lowered.find("%2f") != std::string::npos || lowered.find("%2e") != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> segments;
  std::string_view rest(decoded);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string routed;
  for (std::string_view segment : segments) routed.append("/").append(segment);
  return routed.empty() ? "/" : routed;
}

bool is_site_host(const url::Url& address) {
  if (address.host_kind() != url::HostKind::Domain) return false;
  const std::string host = address.hostname();
  const std::string_view site = site::host();
  return host == site || host == "www." + std::string(site);
}

}  // namespace

std::optional<std::string> check_link(std::string_view text) {
  auto parsed = url::parse(platform::trim_white_space(text));
  if (!parsed) return std::nullopt;
  const url::Url& address = *parsed;
  if (address.scheme() != "https") return std::nullopt;
  if (address.port_number()) return std::nullopt;
  if (address.has_credentials()) return std::nullopt;
  if (address.query()) return std::nullopt;
  const std::string path = address.pathname();
  // "%70air" and "//pair" are "/pair" to the common web servers, which
  // decode and merge the path before they route it; so the path is judged
  // in its routed form as well.
  if (begins_with_refused(path)) return std::nullopt;
  const std::optional<std::string> routed = routed_path(path);
  if (!routed || begins_with_refused(*routed)) return std::nullopt;
  if (!is_site_host(address)) return std::nullopt;
  std::string serialised = address.href();
  if (platform::contains_white_space(serialised) || serialised.find('"') != std::string::npos) {
    return std::nullopt;
  }
  return serialised;
}

}  // namespace news
