#pragma once

// Byte-level helpers that the host parser and the IDNA mapping share.
// UTF-8 and hexadecimal digits come from platform/text.h.

#include <cstddef>
#include <string_view>
#include <vector>

namespace url::detail {

inline bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The parts between full stops (U+002E only), empty ones included: "a..b"
// gives "a", "" and "b", and an empty text gives one empty part.
inline std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace url::detail
