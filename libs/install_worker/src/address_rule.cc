/*
 * Holds a gateway's address and hosts and leaves the verdict on a download address to
 * gateway::is_download_address; both values can be read back, so a worker can rebuild the same
 * rule.
 */
#include "install_worker/address_rule.h"

#include <utility>

namespace install_worker {

GatewayAddressRule::GatewayAddressRule(url::Url gateway_address, gateway::GatewayHosts hosts)
    : gateway_address_(std::move(gateway_address)), hosts_(std::move(hosts)) {}

bool GatewayAddressRule::allows(const url::Url& address) const {
  return gateway::is_download_address(gateway_address_, address, hosts_);
}

std::shared_ptr<const engine::DownloadAddressRule> download_address_rule(
    url::Url gateway_address, gateway::GatewayHosts hosts) {
  return std::make_shared<GatewayAddressRule>(std::move(gateway_address), std::move(hosts));
}

}  // namespace install_worker
