#pragma once

// The host parser and serialisers of the Standard.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace url::detail {

struct Host {
  HostKind kind = HostKind::None;
  std::string text;  // Domain and Opaque
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

// `opaque` is true for the host of a non-special scheme.
base::Result<Host, ErrorKind> parse_host(std::string_view input, bool opaque);

std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace url::detail
