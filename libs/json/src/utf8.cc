/*
 * Checks, decodes and encodes UTF-8 by bit arithmetic, with no state kept between calls.
 * is_valid_utf8 does all the checking; next_code_point relies on valid text and only takes the
 * bits apart, and append_utf8 turns a code point back into one to four bytes.
 */
#include "utf8.h"

namespace json::detail {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Eight ASCII bytes at a time: most of what the launcher reads is ASCII.
    while (end - p >= 8) {
      std::uint64_t block = 0;
      for (int k = 0; k < 8; ++k) block |= static_cast<std::uint64_t>(p[k]) << (8 * k);
      // Bytes from 0x80 up have their top bit set, so a single one sends the block to the
      // byte-by-byte path below.
      if (block & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t need;
    std::uint32_t cp;
    std::uint32_t min;
    // C0 and C1 could only start overlong forms, so leads begin at C2. Longer overlong forms fall
    // to min: E0 80 80 decodes to 0, below 0x800.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // need counts the bytes after the lead, so equality already means one byte short.
    if (static_cast<std::size_t>(end - p) <= need) return false;
    for (std::size_t k = 1; k <= need; ++k) {
      unsigned char d = p[k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += need + 1;
  }
  return true;
}

std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  auto c = static_cast<unsigned char>(text[i]);
  std::size_t need = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  std::uint32_t cp = need == 0 ? c : need == 1 ? (c & 0x1F) : need == 2 ? (c & 0x0F) : (c & 0x07);
  ++i;
  // For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC. The bound on i keeps a cut-off sequence from
  // reading past the end.
  for (std::size_t k = 0; k < need && i < text.size(); ++k, ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return cp;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace json::detail
