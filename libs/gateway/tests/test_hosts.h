#pragma once

// Hosts of a made-up deployment, so the production branches of the address
// rules run without the built-in values and without any network.

#include "gateway/address.h"

namespace gateway::test {

inline GatewayHosts hosts() {
  return GatewayHosts{"https://api.gw.test", "dl.gw.test", "web.gw.test"};
}

}  // namespace gateway::test
