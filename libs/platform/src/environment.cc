#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
  // getenv is safe as long as nothing calls setenv, which the launcher never
  // does once threads run.
  const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
