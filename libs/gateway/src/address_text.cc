/*
 * Cuts every slash at the end: "a//" becomes "a", "///" becomes empty.
 */
#include "gateway/address_text.h"

namespace gateway {

std::string trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace gateway
