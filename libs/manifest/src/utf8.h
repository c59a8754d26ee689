#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace manifest::detail {

// One step of UTF-8 decoding: the code point at text[at] and its length in
// bytes. A byte that does not start a well-formed sequence (overlong forms,
// surrogates and values above U+10FFFF included) yields ok == false and a
// length of 1, so a caller can always move on.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool ok = false;
};

Decoded decode_utf8(std::string_view text, std::size_t at);

}  // namespace manifest::detail
