#include "platform/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {

void fatal_error(std::string_view message) {
  std::string line = "quennith-launcher: fatal: ";
  line.append(message);
  line.push_back('\n');
  // One write, so the line is not torn by other threads' output.
  const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  std::abort();
}

}  // namespace platform
