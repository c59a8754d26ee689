#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace manifest::detail {

enum class Base64 {
  // Padding may be left out and the unused bits of the last character may
  // be set, as lenient decoders allow.
  Lenient,
  // Padding exactly as an encoder writes it; the unused bits of the last
  // character are not looked at, which RFC 4648 leaves to the decoder
  // (minisign does not look at them either).
  Padded,
  // Exactly the text an encoder writes: padding only to complete the last
  // group of four, unused bits zero.
  Canonical,
};

// The standard alphabet of RFC 4648; nothing outside it (no white space).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, Base64 mode);

}  // namespace manifest::detail
