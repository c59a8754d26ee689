#pragma once

// Readers of the few header values a resumed download depends on. Each
// takes the raw header (absent when the answer has none) and answers nothing
// for anything it cannot read.

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

struct ContentRange {
  std::uint64_t first = 0;
  // The total after "/"; none when it is "*" or unreadable.
  std::optional<std::uint64_t> total;
};

// A plain decimal number after trimming white space (Content-Length).
std::optional<std::uint64_t> parse_decimal(std::optional<std::string_view> value);

// "bytes <first>-<last>/<total>": the first byte and the total. The last
// byte is not looked at.
std::optional<ContentRange> parse_content_range(std::optional<std::string_view> value);

// "bytes */<total>" of a 416: the total.
std::optional<std::uint64_t> parse_unsatisfied_range(std::optional<std::string_view> value);

}  // namespace engine
