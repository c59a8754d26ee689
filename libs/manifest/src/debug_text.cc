/*
 * Makes a quoted, readable text out of any bytes. It decodes one UTF-8 character at a time, copies
 * those that show, and escapes the rest with the help of two range tables; bytes that do not
 * decode are escaped singly.
 */
#include "debug_text.h"

#include <array>
#include <cstdio>
#include <utility>

#include "utf8.h"

namespace manifest::detail {

namespace {

using Range = std::pair<char32_t, char32_t>;

// Marks that combine with the character before them; written escaped so
// that a quoted text never seems to start or end elsewhere than it does.
constexpr std::array kCombining = {
    Range{0x0300, 0x036F},   Range{0x0483, 0x0489}, Range{0x0591, 0x05BD}, Range{0x05BF, 0x05BF},
    Range{0x05C1, 0x05C2},   Range{0x05C4, 0x05C5}, Range{0x05C7, 0x05C7}, Range{0x0610, 0x061A},
    Range{0x064B, 0x065F},   Range{0x0670, 0x0670}, Range{0x06D6, 0x06DC}, Range{0x06DF, 0x06E4},
    Range{0x06E7, 0x06E8},   Range{0x06EA, 0x06ED}, Range{0x1AB0, 0x1AFF}, Range{0x1DC0, 0x1DFF},
    Range{0x200C, 0x200D},   Range{0x20D0, 0x20FF}, Range{0xFE00, 0xFE0F}, Range{0xFE20, 0xFE2F},
    Range{0xE0100, 0xE01EF},
};

// Characters that do not show: controls, format characters, separators
// other than the blank, private use and non-characters.
constexpr std::array kInvisible = {
    Range{0x0000, 0x001F},    Range{0x007F, 0x00A0},   Range{0x00AD, 0x00AD},
    Range{0x034F, 0x034F},    Range{0x061C, 0x061C},   Range{0x115F, 0x1160},
    Range{0x1680, 0x1680},    Range{0x180B, 0x180E},   Range{0x2000, 0x200F},
    Range{0x2028, 0x202F},    Range{0x205F, 0x206F},   Range{0x3000, 0x3000},
    Range{0x3164, 0x3164},    Range{0xE000, 0xF8FF},   Range{0xFEFF, 0xFEFF},
    Range{0xFFA0, 0xFFA0},    Range{0xFFF0, 0xFFFB},   Range{0xFFFE, 0xFFFF},
    Range{0x1BCA0, 0x1BCA3},  Range{0x1D173, 0x1D17A}, Range{0xE0000, 0xE007F},
    Range{0xF0000, 0x10FFFF},
};

// Both ends of a range belong to it, so a single character is written with equal ends. The tables
// are searched in full and need no order.
template <std::size_t N>
bool in(const std::array<Range, N>& ranges, char32_t c) {
  for (const auto& [low, high] : ranges) {
    if (c >= low && c <= high) return true;
  }
  return false;
}

void append_hex(std::string& out, const char* prefix, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%x}", prefix, value);
  out += buffer;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const Decoded d = decode_utf8(text, at);
    if (!d.ok) {
      // Only one byte is skipped, so a valid character right after a bad byte is still read. The
      // cast keeps a negative char from printing as a long run of f digits.
      append_hex(out, "\\x{", static_cast<unsigned char>(text[at]));
      at += 1;
      continue;
    }
    const char32_t c = d.code_point;
    // The named escapes come before the tables, which also hold tab, line ends and NUL and would
    // give them the longer form.
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (in(kInvisible, c) || in(kCombining, c)) {
          append_hex(out, "\\u{", static_cast<unsigned>(c));
        } else {
          // Copies the original bytes, so the character needs no encoding again.
          out.append(text.substr(at, d.length));
        }
    }
    at += d.length;
  }
  out += '"';
  return out;
}

}  // namespace manifest::detail
