#pragma once

#include <string_view>

namespace manifest::detail {

// Whether a relative reference begins with "/" as the address reader sees
// it. The reader drops C0 controls and blanks before the text (and tabs and
// line breaks anywhere), so " //host/x" is read as "//host/x": an address
// on another host, with the scheme of the address it is resolved against.
inline bool begins_with_solidus_when_read(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x20) return c == '/';
  }
  return false;
}

}  // namespace manifest::detail
