/*
 * Tells the production gateway, a gateway on this machine and everything else apart, and decides
 * where downloads may come from. The three hosts are fixed by build macros, but the checks that
 * need one take a GatewayHosts argument, so a caller can pass others. Downloads follow the
 * gateway's scheme: an http gateway leads to local addresses, any other to https on the download
 * host.
 */
#include "gateway/address.h"

namespace gateway {

#ifndef QN_PRODUCTION_GATEWAY
#error "QN_PRODUCTION_GATEWAY must be set by the build"
#endif
#ifndef QN_DOWNLOAD_HOST
#error "QN_DOWNLOAD_HOST must be set by the build"
#endif
#ifndef QN_PAIRING_HOST
#error "QN_PAIRING_HOST must be set by the build"
#endif

const GatewayHosts& built_in_hosts() {
  static const GatewayHosts hosts{QN_PRODUCTION_GATEWAY, QN_DOWNLOAD_HOST, QN_PAIRING_HOST};
  return hosts;
}

std::string_view production_address() {
  return built_in_hosts().production_address;
}

std::string production_pairing_page(const GatewayHosts& hosts) {
  return "https://" + hosts.pairing_host + "/pair";
}

bool is_local_http_address(const url::Url& address) {
  if (address.scheme() != "http") return false;
  if (!address.port_number()) return false;
  if (address.has_credentials()) return false;
  switch (address.host_kind()) {
    case url::HostKind::Domain:
      return address.hostname() == "localhost";
    case url::HostKind::IPv4:
      return address.ipv4() == 0x7f000001u;
    case url::HostKind::IPv6: {
      constexpr std::array<std::uint16_t, 8> kLoopback = {0, 0, 0, 0, 0, 0, 0, 1};
      return address.ipv6() == kLoopback;
    }
    default:
      return false;
  }
}

std::string trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

bool is_production_gateway(std::string_view text, const GatewayHosts& hosts) {
  // Just the given text is trimmed, so hosts.production_address must be set without a trailing
  // slash or nothing matches it.
  return trim_trailing_slashes(text) == hosts.production_address;
}

bool is_download_address(const url::Url& gateway_address, const url::Url& address,
                         const GatewayHosts& hosts) {
  if (gateway_address.scheme() == "http") return is_local_http_address(address);
  return address.scheme() == "https" && !address.port_number() && !address.has_credentials() &&
         address.hostname() == hosts.download_host;
}

}  // namespace gateway
