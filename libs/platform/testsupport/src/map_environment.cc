/*
 * Looks variables up in a map, telling an unset one from an empty one.
 */
#include "platform/testsupport/map_environment.h"

namespace platform {

std::optional<std::string> MapEnvironment::get(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform
