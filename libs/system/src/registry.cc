/*
 * Turns a registry error into one line, its message stripped of trailing line breaks, and tells
 * the codes for something absent from other failures.
 */
#include "system/registry.h"

namespace qn::system {

std::string RegistryError::text() const {
  std::string_view shown = message;
  while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.remove_suffix(1);
  return std::string(shown) + " (os error " + std::to_string(code) + ")";
}

bool means_missing(std::uint32_t code) {
  return code == kErrorFileNotFound || code == kErrorPathNotFound || code == kErrorInvalidDrive ||
         code == kErrorBadNetpath || code == kErrorBadNetName;
}

}  // namespace qn::system
