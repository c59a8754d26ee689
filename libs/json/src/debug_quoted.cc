#include <string>
#include <string_view>

#include "json/reader.h"
#include "utf8.h"

namespace json {

namespace {

// Characters that the quoted form shows as \u{..} because a reader of the
// log would not see them: controls, format characters, combining marks and
// the line and paragraph separators. The set is kept short on purpose;
// everything printable stays as it is.
bool is_hidden(std::uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  if (c == 0xAD || c == 0x34F || c == 0x61C || c == 0x180E) return true;
  if (c >= 0x300 && c <= 0x36F) return true;  // combining diacritical marks
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x2028 && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x206F) return true;
  if (c >= 0xFE00 && c <= 0xFE0F) return true;  // variation selectors
  if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
  if (c >= 0xE000 && c <= 0xF8FF) return true;  // private use
  if (c >= 0xE0000 && c <= 0xE0FFF) return true;
  return false;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t c = detail::next_code_point(text, i);
    switch (c) {
      case 0:
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    if (is_hidden(c)) {
      out += "\\u{";
      bool started = false;
      for (int shift = 20; shift >= 0; shift -= 4) {
        unsigned nibble = (c >> shift) & 0xF;
        if (nibble == 0 && !started && shift > 0) continue;
        started = true;
        out += kHex[nibble];
      }
      out += '}';
    } else {
      detail::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace json
