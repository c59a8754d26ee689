#include "engine/bandwidth.h"
#include "launcher/core/shared.h"

namespace launcher {

std::shared_ptr<engine::BandwidthLimiter> make_limiter(std::uint64_t cap) {
  return std::make_shared<engine::BandwidthLimiter>(cap);
}

void set_download_cap(Shared& st, std::uint64_t cap) {
  if (st.limiter) st.limiter->set_limit(cap);
}

}  // namespace launcher
