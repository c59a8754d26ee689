/*
 * Fills buffers from a repeating pattern and keeps its place between calls: 1, 2, 3 read two at a
 * time gives 1, 2, then 3, 1.
 */
#include "platform/testsupport/fixed_random.h"

namespace platform {

base::Result<void, OsError> FixedRandom::fill(std::span<std::uint8_t> out) {
  for (auto& b : out) {
    if (pattern_.empty()) {
      b = 0;
      continue;
    }
    b = pattern_[next_];
    next_ = (next_ + 1) % pattern_.size();
  }
  return {};
}

}  // namespace platform
