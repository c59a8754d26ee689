#pragma once

// Cryptographically strong random bytes, behind a seam for tests.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "platform/os_error.h"

namespace platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills all of `out`, or fails without a partial promise.
  virtual base::Result<void, OsError> fill(std::span<std::uint8_t> out) = 0;
};

// The kernel's random source (getrandom), waiting for it to be seeded.
class SystemRandom final : public RandomSource {
 public:
  base::Result<void, OsError> fill(std::span<std::uint8_t> out) override;
};

// `count` random bytes from `source`.
base::Result<std::vector<std::uint8_t>, OsError> random_bytes(RandomSource& source,
                                                              std::size_t count);

}  // namespace platform
