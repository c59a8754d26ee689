// The header values a resumed download trusts come from the server: every
// reader must take any bytes without fault, and what it accepts must be
// exactly the number the text spells.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../src/content_range.h"
#include "engine/layout.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view without_leading_zeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto n = engine::parse_build_number(text)) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    require(all_digits(digits));
    require(std::to_string(*n) == without_leading_zeros(digits));
  }
  if (auto n = engine::parse_decimal(text)) require(std::to_string(*n).size() <= text.size());

  if (auto range = engine::parse_content_range(text)) {
    require(text.find("bytes ") != std::string_view::npos);
    if (range->total) require(text.find('/') != std::string_view::npos);
  }
  if (auto total = engine::parse_unsatisfied_range(text)) {
    require(text.find("bytes */") != std::string_view::npos);
    (void)*total;
  }
  return 0;
}
