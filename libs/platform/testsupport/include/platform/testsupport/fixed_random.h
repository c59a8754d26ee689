#pragma once

// Hands out the given bytes in order, repeating them; for tests that need a
// known installation identity. An empty pattern gives zeros.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/os_error.h"
#include "platform/random.h"

namespace platform {

class FixedRandom final : public RandomSource {
 public:
  explicit FixedRandom(std::vector<std::uint8_t> pattern) : pattern_(std::move(pattern)) {}
  base::Result<void, OsError> fill(std::span<std::uint8_t> out) override;

 private:
  std::vector<std::uint8_t> pattern_;
  std::size_t next_ = 0;
};

}  // namespace platform
