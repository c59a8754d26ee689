// Throws arbitrary bytes at the text helpers and checks what every caller
// relies on: repaired text is UTF-8, valid text is left alone, trimming
// answers a part of its input, and the quoted form is UTF-8 between quotes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = platform::is_valid_utf8(bytes);
  const std::string lossy = platform::utf8_lossy(bytes);
  if (!platform::is_valid_utf8(lossy)) std::abort();
  if (valid && lossy != bytes) std::abort();

  const std::string_view trimmed = platform::trim_white_space(bytes);
  if (trimmed.data() < bytes.data() || trimmed.data() + trimmed.size() > bytes.data() + size) {
    std::abort();
  }
  if (platform::trim_white_space(trimmed) != trimmed) std::abort();

  const std::string quoted = platform::debug_quoted(bytes);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  if (!platform::is_valid_utf8(quoted)) std::abort();

  if (!platform::is_valid_utf8(platform::unicode_lower(bytes))) std::abort();

  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t before = pos;
    const char32_t cp = platform::next_code_point(bytes, pos);
    if (pos <= before || pos > size) std::abort();
    std::size_t again = before;
    const auto decoded = platform::decode_code_point(bytes, again);
    if (again != pos || (decoded ? *decoded != cp : cp != platform::kReplacementCharacter)) {
      std::abort();
    }
  }
  return 0;
}
