#include "news/link.h"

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
  // "%70air" is "/pair" to any web server, which decodes the path before it
  // routes it; so the path is judged in its decoded form as well.
  if (begins_with_refused(path) || begins_with_refused(platform::percent_decode(path))) {
    return std::nullopt;
  }
  if (!is_site_host(address)) return std::nullopt;
  std::string serialised = address.href();
  if (platform::contains_white_space(serialised) || serialised.find('"') != std::string::npos) {
    return std::nullopt;
  }
  return serialised;
}

}  // namespace news
