#include <memory>

#include "engine/download.h"

namespace engine {

http::AgentOptions downloader_agent_options(bool plain_local_base) {
  http::AgentOptions options;
  options.timeouts.connect = std::chrono::seconds(15);
  options.timeouts.head = std::chrono::seconds(30);
  options.timeouts.body = std::chrono::hours(6);
  options.timeouts.total = http::Millis(0);
  // Silence is the fetch's own guard (Downloader::quiet_limit): a fetch
  // holding the transfer while it paces must not count as silence.
  options.timeouts.silent = http::Millis(0);
  options.proxy = plain_local_base ? http::ProxyUse::None : http::ProxyUse::Environment;
  return options;
}

Downloader new_downloader(bool plain_local_base) {
  Downloader downloader{http::Agent(downloader_agent_options(plain_local_base)),
                        std::make_shared<BandwidthLimiter>(), std::chrono::seconds(30)};
  return downloader;
}

}  // namespace engine
