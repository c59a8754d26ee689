#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

base::Result<void, OsError> SystemRandom::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Without GRND_NONBLOCK this waits until the kernel's pool is seeded,
    // which only matters in the first seconds after boot.
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(OsError::last("reading random bytes"));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

base::Result<std::vector<std::uint8_t>, OsError> random_bytes(RandomSource& source,
                                                              std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  TRY_VOID(source.fill(bytes));
  return bytes;
}

}  // namespace platform
