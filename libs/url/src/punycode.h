#pragma once

// Punycode (RFC 3492), the encoding of internationalised labels after
// "xn--". libidn2 does the IDNA mapping; these two let us look inside the
// labels it produces and the A-labels an address already carries.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url::detail {

// The Punycode form of the code points (without "xn--"); none on overflow.
std::optional<std::string> punycode_encode(const std::vector<char32_t>& code_points);

// The code points that a Punycode text (without "xn--") stands for; none
// when the text is no valid Punycode.
std::optional<std::vector<char32_t>> punycode_decode(std::string_view text);

}  // namespace url::detail
