/*
 * Decodes base64 text to bytes. The mode decides first which lengths and padding pass; then each
 * digit's six bits go through a small accumulator that gives up a byte whenever it holds eight.
 */
#include "base64.h"

namespace manifest::detail {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, Base64 mode) {
  std::size_t padding = 0;
  // At most two signs count as padding; a third stays among the digits, where sextet refuses it.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const std::string_view digits = text.substr(0, text.size() - padding);
  const bool padded = mode != Base64::Lenient;
  if (padded || padding > 0) {
    if (text.size() % 4 != 0) return std::nullopt;
  }
  // One leftover character cannot hold a byte.
  if (digits.size() % 4 == 1) return std::nullopt;
  if (padding > 0 && (digits.size() % 4) + padding != 4) return std::nullopt;
  if (padded && digits.size() % 4 != 0 && (digits.size() % 4) + padding != 4) {
    return std::nullopt;
  }

  std::vector<std::uint8_t> out;
  out.reserve(digits.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : digits) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    // For TWE= the values 19, 22 and 4 give the bytes 77 and 97 and leave bits at 0; TWF= leaves
    // 1, which Canonical refuses below.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  if (mode == Base64::Canonical && bits != 0) return std::nullopt;
  return out;
}

}  // namespace manifest::detail
