// In a file of its own: the install worker links it without the rest of
// the engine configuration.

#include "launcher/install/engine_context.h"
#include "platform/fatal.h"

namespace launcher {

semver::Version launcher_version() {
  auto version = semver::parse(QN_VERSION);
  if (!version) platform::fatal_error("the launcher's own version parses");
  return std::move(version).value();
}

}  // namespace launcher
