#pragma once

// UTF-8 as the reader checks it: no overlong forms, no surrogates, nothing
// above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace json::detail {

bool is_valid_utf8(std::string_view text);

// Decodes the code point at text[i] (text must be valid UTF-8) and moves i
// past it.
std::uint32_t next_code_point(std::string_view text, std::size_t& i);

void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace json::detail
