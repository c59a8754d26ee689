/*
 * Turns header text into numbers, or into nothing when the text does not fit. The readers trim
 * white space, match a case-sensitive prefix where one is needed, and leave each number to one
 * strict digit parser, which refuses signs, inner spaces and empty text.
 */
#include "content_range.h"

#include "platform/text.h"

namespace engine {
namespace {

std::optional<std::uint64_t> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap: after 1844674407370955161 a 5 still
    // fits, a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

constexpr std::string_view kBytes = "bytes ";

}  // namespace

std::optional<std::uint64_t> parse_decimal(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return digits(platform::trim_white_space(*value));
}

std::optional<ContentRange> parse_content_range(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view text = platform::trim_white_space(*value);
  if (text.substr(0, kBytes.size()) != kBytes) return std::nullopt;
  text.remove_prefix(kBytes.size());
  const std::size_t slash = text.find('/');
  // Without a slash this takes the whole text, so "bytes 5-9" still gives first 5 and no total.
  const std::string_view range = text.substr(0, slash);
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = digits(platform::trim_white_space(range.substr(0, dash)));
  if (!first) return std::nullopt;
  ContentRange result;
  result.first = *first;
  if (slash != std::string_view::npos) {
    result.total = digits(platform::trim_white_space(text.substr(slash + 1)));
  }
  return result;
}

std::optional<std::uint64_t> parse_unsatisfied_range(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  constexpr std::string_view kPrefix = "bytes */";
  const std::string_view text = platform::trim_white_space(*value);
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return digits(platform::trim_white_space(text.substr(kPrefix.size())));
}

}  // namespace engine
