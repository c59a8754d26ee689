/*
 * Turns percent escapes into raw bytes first and repairs the UTF-8 only at the end, since one
 * character may span several escapes.
 */
#include "platform/text.h"
#include "shell/asset_server.h"

namespace shell {

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "a%4" keeps its percent sign.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = platform::hex_digit_value(text[i + 1]);
      const int lo = platform::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return platform::utf8_lossy(bytes);
}

}  // namespace shell
