#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "unicode_tables.h"

namespace platform {
namespace {

// Decodes one code point at `pos`. On ill-formed input answers false and
// moves `pos` past the maximal prefix of a sequence that could have been
// valid (at least one byte), so one bad sequence costs one replacement.
bool decode_one(std::string_view bytes, std::size_t& pos, char32_t& out) {
  const auto b0 = static_cast<std::uint8_t>(bytes[pos]);
  if (b0 < 0x80) {
    out = b0;
    ++pos;
    return true;
  }
  int need = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // shorter forms are overlong
    if (b0 == 0xED) hi = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    ++pos;
    return false;
  }
  ++pos;
  for (int i = 0; i < need; ++i) {
    if (pos >= bytes.size()) return false;
    const auto b = static_cast<std::uint8_t>(bytes[pos]);
    if (b < lo || b > hi) return false;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
    lo = 0x80;
    hi = 0xBF;
  }
  out = cp;
  return true;
}

bool in_ranges(const unicode::CodePointRange* table, std::size_t size, char32_t cp) {
  const auto* end = table + size;
  const auto* it = std::upper_bound(
      table, end, cp, [](char32_t v, const unicode::CodePointRange& r) { return v < r.first; });
  if (it == table) return false;
  --it;
  return cp >= it->first && cp <= it->last;
}

bool is_cased(char32_t cp) {
  return in_ranges(unicode::kCased, unicode::kCased_size, cp);
}

bool is_case_ignorable(char32_t cp) {
  return in_ranges(unicode::kCaseIgnorable, unicode::kCaseIgnorable_size, cp);
}

char32_t simple_lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  const auto* begin = unicode::kLower;
  const auto* end = begin + unicode::kLower_size;
  const auto* it = std::lower_bound(
      begin, end, cp, [](const unicode::LowerMapping& m, char32_t v) { return m.from < v; });
  return (it != end && it->from == cp) ? it->to : cp;
}

void append_hex(std::string& out, std::uint32_t value, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < bytes.size()) {
    // Eight ASCII bytes at a time: most of what the launcher checks is
    // ASCII, and the JSON reader checks every string it reads.
    while (bytes.size() - pos >= 8) {
      std::uint64_t block = 0;
      std::memcpy(&block, bytes.data() + pos, sizeof block);
      if (block & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= bytes.size()) break;
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!decode_one(bytes, pos, cp)) return false;
  }
  return true;
}

char32_t next_code_point(std::string_view bytes, std::size_t& pos) {
  char32_t cp = 0;
  return decode_one(bytes, pos, cp) ? cp : kReplacementCharacter;
}

std::optional<char32_t> decode_code_point(std::string_view bytes, std::size_t& pos) {
  char32_t cp = 0;
  if (!decode_one(bytes, pos, cp)) return std::nullopt;
  return cp;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    char32_t cp = 0;
    if (decode_one(bytes, pos, cp)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool contains_white_space(std::string_view text) {
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    if (decode_one(text, pos, cp) && is_white_space(cp)) return true;
  }
  return false;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t cp = 0;
    if (!decode_one(text, next, cp) || !is_white_space(cp)) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the lead byte of the last code point (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t pos = start;
    char32_t cp = 0;
    if (!decode_one(text, pos, cp) || pos != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

bool is_printable(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return true;
  if (cp > 0x10FFFF) return false;
  return !in_ranges(unicode::kNotPrintable, unicode::kNotPrintable_size, cp);
}

bool is_combining_mark(char32_t cp) {
  return in_ranges(unicode::kCombining, unicode::kCombining_size, cp);
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t cp = 0;
    if (!decode_one(text, pos, cp)) {
      for (std::size_t i = start; i < pos; ++i) {
        out += "\\x";
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x10) out.push_back('0');
        append_hex(out, b, true);
      }
      continue;
    }
    switch (cp) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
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
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (is_printable(cp) && !is_combining_mark(cp)) {
      out.append(text.substr(start, pos - start));
    } else {
      out += "\\u{";
      append_hex(out, cp, false);
      out.push_back('}');
    }
  }
  out.push_back('"');
  return out;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    if (cp == 0x130) {
      // The one lower-case mapping to two code points: i and a combining
      // dot above.
      out += "i\xCC\x87";
    } else if (cp == 0x3A3) {
      // Capital sigma becomes final sigma at the end of a word: after a
      // cased letter and not before one, case-ignorable characters skipped.
      bool cased_before = false;
      for (std::size_t back = start; back > 0;) {
        std::size_t lead = back - 1;
        while (lead > 0 && (static_cast<std::uint8_t>(text[lead]) & 0xC0) == 0x80) --lead;
        std::size_t p = lead;
        const char32_t c = next_code_point(text, p);
        back = lead;
        if (is_case_ignorable(c)) continue;
        cased_before = is_cased(c);
        break;
      }
      bool cased_after = false;
      for (std::size_t p = pos; p < text.size();) {
        const char32_t c = next_code_point(text, p);
        if (is_case_ignorable(c)) continue;
        cased_after = is_cased(c);
        break;
      }
      append_utf8(out, cased_before && !cased_after ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace platform
