#pragma once

// Which gateway the launcher may talk to, and which download addresses a
// gateway may hand out. The hosts of the real deployment are build settings
// (GatewayHosts); the rules take them as a value so that other deployments
// (and tests) can use the same rules.

#include <string>
#include <string_view>

#include "base/fields.h"
#include "url/url.h"

namespace gateway {

struct GatewayHosts {
  // The production gateway: "https://" and the API host, no port, no path,
  // no trailing "/". Compared as text, byte for byte.
  std::string production_address;
  // The download server's host, lower case.
  std::string download_host;
  // The developers' web application host, where the pairing page lives.
  std::string pairing_host;

  static constexpr auto fields() {
    return base::fields(base::field("production_address", &GatewayHosts::production_address),
                        base::field("download_host", &GatewayHosts::download_host),
                        base::field("pairing_host", &GatewayHosts::pairing_host));
  }
};

// The hosts this launcher was built with.
const GatewayHosts& built_in_hosts();

// The production gateway's address text, as built in.
std::string_view production_address();

// "https://{pairing_host}/pair": the pairing page of the production gateway,
// before its query is set.
std::string production_pairing_page(const GatewayHosts& hosts = built_in_hosts());

// A gateway on this machine: http, the host localhost, 127.0.0.1 or [::1],
// an explicit port, no user name or password. Path, query and fragment are
// not looked at.
bool is_local_http_address(const url::Url& address);

// A copy of `text` without all of its trailing "/" characters.
std::string trim_trailing_slashes(std::string_view text);

// Whether `text` (the normalised address of a gateway) is the production
// gateway, however many "/" follow it. The text is not parsed.
bool is_production_gateway(std::string_view text, const GatewayHosts& hosts = built_in_hosts());

// Whether a gateway at `gateway_address` may send the launcher to `address`
// for downloads: a local gateway only to addresses on this machine; any other
// only to https on the download host with the default port and no
// credentials.
bool is_download_address(const url::Url& gateway_address, const url::Url& address,
                         const GatewayHosts& hosts = built_in_hosts());

}  // namespace gateway
