/*
 * Drops control characters, line feeds and tabs included, without counting them toward the limit
 * of 120 code points, and trims white space only after that cut.
 */
#include "system/strip_controls.h"

#include "platform/text.h"

namespace qn::system {

std::string strip_controls(std::string_view text) {
  constexpr std::size_t kMaxCodePoints = 120;
  std::string kept;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size() && count < kMaxCodePoints) {
    const char32_t c = platform::next_code_point(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    platform::append_utf8(kept, c);
    ++count;
  }
  return std::string(platform::trim_white_space(kept));
}

}  // namespace qn::system
