/*
 * Parses the build's QN_VERSION text into a semver value; text that does not parse is fatal.
 */
#include "install_worker/job.h"
#include "platform/fatal.h"

namespace install_worker {

semver::Version launcher_version() {
  auto version = semver::parse(QN_VERSION);
  if (!version) platform::fatal_error("the launcher's own version parses");
  return std::move(version).value();
}

}  // namespace install_worker
