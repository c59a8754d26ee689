/*
 * Strict UTF-8 decoding, with the checks, trimming, quoting, case changes and hex forms the
 * platform code needs for text. One decoder sits under the validating, trimming and quoting
 * functions: it moves the caller's position forward on success and failure alike, which is what
 * lets their loops end on any input. Callers differ in what they do with ill-formed bytes: refuse,
 * replace, skip, escape or stop there. Unicode properties, full lower-casing and normalization
 * come from ICU, while the ASCII and hex helpers work on plain bytes.
 */
#include "platform/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/fatal.h"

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
  // These bounds apply to the first continuation byte only, where overlong forms, surrogates and
  // values above the Unicode range show themselves; the loop widens them again for later bytes.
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
    // 0x80 to 0xC1 and 0xF5 to 0xFF cannot begin a sequence, so just this byte is consumed.
    ++pos;
    return false;
  }
  ++pos;
  for (int i = 0; i < need; ++i) {
    if (pos >= bytes.size()) return false;
    const auto b = static_cast<std::uint8_t>(bytes[pos]);
    // The offending byte is left for the next call: in E2 82 41 the failure consumes two bytes and
    // 0x41 is then read as "A".
    if (b < lo || b > hi) return false;
    // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
    lo = 0x80;
    hi = 0xBF;
  }
  out = cp;
  return true;
}

// Bytes of 0x80 and above fall outside the range, so multi-byte UTF-8 passes through unchanged,
// whatever the locale.
char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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
      // A set top bit in any of the eight bytes means non-ASCII, and the test gives the same
      // answer in either byte order.
      if (block & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= bytes.size()) break;
    // Handles the ASCII bytes ahead of a non-ASCII one in the block, and a tail shorter than eight
    // bytes.
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!decode_one(bytes, pos, cp)) return false;
  }
  return true;
}

// `pos` must be below the size, as the decoder reads that byte unchecked. A replacement character
// really present in the text looks the same here as a bad sequence; decode_code_point tells them
// apart.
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
  append_utf8_lossy(out, bytes);
  return out;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    char32_t cp = 0;
    if (decode_one(bytes, pos, cp)) {
      // The source bytes can be copied as they are, because the decoder accepts only the shortest
      // form of each code point.
      out.append(bytes.substr(start, pos - start));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
  }
}

void append_utf8(std::string& out, char32_t cp) {
  // Neither surrogates nor values above U+10FFFF have a valid encoding, so the output gains only
  // well-formed sequences.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC gives E2 82 AC: the top four bits are 0x2, the middle six 0x02 and the low six 0x2C.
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
  return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

bool contains_white_space(std::string_view text) {
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    // An ill-formed sequence counts as no white space and is stepped over.
    if (decode_one(text, pos, cp) && is_white_space(cp)) return true;
  }
  return false;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t cp = 0;
    // Ill-formed bytes end the trimming, so they stay in the result.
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
    // The limit of four bytes keeps a long run of stray continuation bytes from being walked again
    // and again.
    while (start > 0 && end - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t pos = start;
    char32_t cp = 0;
    // The decoded code point must reach exactly to `end`. For a space followed by a stray 0x80,
    // decoding stops one byte short, so both bytes stay.
    if (!decode_one(text, pos, cp) || pos != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

bool is_printable(char32_t cp) {
  // The ASCII space counts as printable here, although the space separator case below turns away
  // other spaces such as U+00A0.
  if (cp >= 0x20 && cp < 0x7F) return true;
  if (cp > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

bool is_grapheme_extend(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND) != 0;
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
      // A bad sequence may span several bytes, and each gets its own escape: a cut-off E2 82
      // becomes \xE2\x82.
      for (std::size_t i = start; i < pos; ++i) {
        out += "\\x";
        const auto b = static_cast<std::uint8_t>(text[i]);
        // append_hex_number drops leading zeros, but this form needs two digits per byte.
        if (b < 0x10) out.push_back('0');
        append_hex_number(out, b, HexCase::Upper);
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
    if (is_printable(cp) && !is_grapheme_extend(cp)) {
      out.append(text.substr(start, pos - start));
    } else {
      out += "\\u{";
      append_hex_number(out, cp);
      out.push_back('}');
    }
  }
  out.push_back('"');
  return out;
}

std::string unicode_lower(std::string_view text) {
  // Ill-formed input is replaced first, so ICU is handed valid UTF-8 only.
  const std::string valid = utf8_lossy(text);
  // ICU counts in 32 bits; nothing the launcher lower-cases comes near.
  if (valid.size() > static_cast<std::size_t>(INT32_MAX))
    fatal_error("text too long to lower-case");
  std::string out;
  out.reserve(valid.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: full mappings with the final-sigma context, and none of
  // the Turkish or Lithuanian rules.
  icu::CaseMap::utf8ToLower("", 0,
                            icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                            sink, nullptr, status);
  // Valid UTF-8 in, so only a failed allocation can stop it.
  if (U_FAILURE(status)) fatal_error("out of memory while lower-casing");
  return out;
}

std::optional<std::string> compatibility_form(char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be deleted.
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return std::nullopt;
  // One code point may become several: U+FB01, the fi ligature, turns into the two letters "fi".
  const icu::UnicodeString folded =
      nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(code_point)), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Lower-casing ASCII keeps the length, so different sizes can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

void append_hex_number(std::string& out, std::uint32_t value, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[8];
  int n = 0;
  // Digits come out lowest first and are then pushed in reverse. The body runs at least once, so
  // zero gives "0", and a 32-bit value fills at most the eight places of the buffer.
  do {
    buf[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(buf[--n]);
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out.reserve(out.size() + 2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
  }
}

void append_hex(std::string& out, std::string_view bytes, HexCase letters) {
  // Viewing the bytes as unsigned keeps the digit index within 0 to 15; a negative char shifted
  // right would index before the table.
  append_hex(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
             letters);
}

std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters) {
  std::string out;
  append_hex(out, bytes, letters);
  return out;
}

std::string hex_encode(std::string_view bytes, HexCase letters) {
  std::string out;
  append_hex(out, bytes, letters);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a cut-off "%4" is copied as it stands, as is "%zz".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%41" gives 4 * 16 + 1 = 65, the letter A. Output is not scanned again, so "%2541"
        // becomes "%41". The decoded bytes need not form valid UTF-8.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace platform
