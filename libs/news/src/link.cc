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

// How a web server may read a path before it routes it: a backslash taken
// as a "/" (as IIS and the servers on Windows do), and the parameters after
// a ";" in a segment dropped (as Tomcat and the other Java servers do, so
// that "/..;/" climbs as "/../" does).
struct Reading {
  bool backslash_separates = false;
  bool parameters_dropped = false;
};

constexpr Reading kReadings[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// The path a web server routes from a decoded path: its repeated "/"
// merged and its "." and ".." segments resolved, as the common servers do
// by default ("//pair" and "/a%2F..%2Fpair" reach "/pair"). None when no
// such path can be told: a ".." that climbs above the root.
std::optional<std::string> routed_path(std::string_view decoded, Reading reading) {
  const std::string_view separators = reading.backslash_separates ? "/\\" : "/";
  std::vector<std::string_view> segments;
  std::string_view rest(decoded);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(separators);
    std::string_view segment = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (reading.parameters_dropped) segment = segment.substr(0, segment.find(';'));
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

// Whether some way a web server may route the path reaches a refused
// page, or none can be told. The path is decoded once, and again, as a
// server behind a proxy that decoded it already may do ("%2570air" is
// "/pair" then). An escape of "/" or "." left after the first decoding
// refuses the path outright, as one a second decoding would turn into a
// separator or a dot segment.
bool routes_to_refused(std::string_view path) {
  const std::string once = platform::percent_decode(path);
  const std::string lowered = platform::ascii_lower(once);
  if (lowered.find("%2f") != std::string::npos || lowered.find("%2e") != std::string::npos) {
    return true;
  }
  const std::string twice = platform::percent_decode(once);
  for (const std::string* decoded : {&once, &twice}) {
    if (decoded == &twice && twice == once) break;
    for (const Reading reading : kReadings) {
      const std::optional<std::string> routed = routed_path(*decoded, reading);
      if (!routed || begins_with_refused(*routed)) return true;
    }
  }
  return false;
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
  // in each routed form as well.
  if (begins_with_refused(path) || routes_to_refused(path)) return std::nullopt;
  if (!is_site_host(address)) return std::nullopt;
  std::string serialised = address.href();
  if (platform::contains_white_space(serialised) || serialised.find('"') != std::string::npos) {
    return std::nullopt;
  }
  return serialised;
}

}  // namespace news
