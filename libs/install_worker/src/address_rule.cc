#include "install_worker/address_rule.h"

#include <utility>

namespace install_worker {
namespace {

// Holds the gateway's address and hosts by value: a gateway's address never
// changes, and the install worker has no gateway of its own.
class GatewayRule final : public engine::DownloadAddressRule {
 public:
  GatewayRule(url::Url gateway_address, gateway::GatewayHosts hosts)
      : gateway_address_(std::move(gateway_address)), hosts_(std::move(hosts)) {}
  bool allows(const url::Url& address) const override {
    return gateway::is_download_address(gateway_address_, address, hosts_);
  }

 private:
  url::Url gateway_address_;
  gateway::GatewayHosts hosts_;
};

}  // namespace

std::shared_ptr<const engine::DownloadAddressRule> gateway_address_rule(
    const std::shared_ptr<const gateway::Gateway>& gateway) {
  if (!gateway) return nullptr;
  return download_address_rule(gateway->address(), gateway->hosts());
}

std::shared_ptr<const engine::DownloadAddressRule> download_address_rule(
    url::Url gateway_address, gateway::GatewayHosts hosts) {
  return std::make_shared<GatewayRule>(std::move(gateway_address), std::move(hosts));
}

}  // namespace install_worker
