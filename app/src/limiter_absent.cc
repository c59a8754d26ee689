#include "launcher/shared.h"

namespace launcher {

// Built while the install engine is not part of the tree: nothing downloads
// yet, so there is nothing to cap.
std::shared_ptr<engine::BandwidthLimiter> make_limiter(std::uint64_t /*cap*/) {
  return nullptr;
}

void set_download_cap(Shared& /*st*/, std::uint64_t /*cap*/) {}

}  // namespace launcher
