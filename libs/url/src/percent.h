#pragma once

// Percent-encoding with the Standard's encode sets; decoding is
// platform::percent_decode.

#include <string>
#include <string_view>

namespace url::detail {

enum class EncodeSet {
  C0Control,     // C0 controls and every byte above 0x7E
  Fragment,      // C0Control and space " < > `
  Query,         // C0Control and space " # < >
  SpecialQuery,  // Query and '
  Path,          // Query and ? ` { }
  Userinfo,      // Path and / : ; = @ [ \ ] ^ |
};

bool in_set(unsigned char c, EncodeSet set);

// Appends the byte, percent-encoded when it is in the set. Bytes of a UTF-8
// sequence are all above 0x7E, so encoding byte by byte encodes the code
// point.
void append_encoded(std::string& out, unsigned char c, EncodeSet set);
std::string encode(std::string_view text, EncodeSet set);

}  // namespace url::detail
