#pragma once

// The few UTF-8 operations the address reader needs. Kept private to the
// library: the parser works on bytes once its input is known to be UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace url::detail {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes);

// Code points of text already known to be UTF-8.
std::vector<char32_t> decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

bool is_ascii(std::string_view text);

}  // namespace url::detail
