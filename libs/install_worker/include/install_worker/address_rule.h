#pragma once

// The gateway's rule for which download addresses it may send the launcher
// to, as the install engine takes it. The launcher makes it from its
// gateway, and the worker from the gateway's address and hosts it is sent:
// it needs no gateway client, nor the session store and its keyring.

#include <memory>

#include "engine/config.h"
#include "gateway/address.h"
#include "url/url.h"

namespace install_worker {

// Holds the gateway's address and hosts by value: a gateway's address never
// changes, and the install worker has no gateway of its own.
class GatewayAddressRule final : public engine::DownloadAddressRule {
 public:
  GatewayAddressRule(url::Url gateway_address, gateway::GatewayHosts hosts);
  bool allows(const url::Url& address) const override;

  // What the rule judges by: what a worker is sent to make the same rule.
  const url::Url& gateway_address() const { return gateway_address_; }
  const gateway::GatewayHosts& hosts() const { return hosts_; }

 private:
  url::Url gateway_address_;
  gateway::GatewayHosts hosts_;
};

// The rule of a gateway at `gateway_address` built with `hosts`.
std::shared_ptr<const engine::DownloadAddressRule> download_address_rule(
    url::Url gateway_address, gateway::GatewayHosts hosts);

}  // namespace install_worker
