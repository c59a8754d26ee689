#pragma once

#include <algorithm>
#include <string_view>

namespace manifest::detail {

// A SHA-256 digest as records write it: 64 lower-case hexadecimal digits,
// one form only, so that equal digests are equal texts.
inline bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace manifest::detail
