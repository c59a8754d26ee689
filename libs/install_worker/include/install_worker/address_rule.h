#pragma once

// The gateway's rule for which download addresses it may send the launcher
// to, as the install engine takes it.

#include <memory>

#include "engine/config.h"
#include "gateway/address.h"
#include "gateway/gateway.h"
#include "url/url.h"

namespace install_worker {

// The rule of `gateway`; none without a gateway.
std::shared_ptr<const engine::DownloadAddressRule> gateway_address_rule(
    const std::shared_ptr<const gateway::Gateway>& gateway);

// The same rule for a gateway at `gateway_address` built with `hosts`.
std::shared_ptr<const engine::DownloadAddressRule> download_address_rule(
    url::Url gateway_address, gateway::GatewayHosts hosts);

}  // namespace install_worker
