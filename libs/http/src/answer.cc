/*
 * Looks up headers of a received answer by scanning them in order, and reads the body's announced
 * length on top of that.
 */
#include "http/answer.h"

#include <charconv>

#include "platform/text.h"

namespace http {

std::optional<std::string_view> Answer::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (platform::equals_ignoring_ascii_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Answer::content_length() const {
  auto value = header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  // The whole value must be digits: "12, 12" stops at the comma and gives nothing, as does a
  // number over 64 bits.
  if (ec != std::errc() || ptr != value->data() + value->size()) return std::nullopt;
  return length;
}

}  // namespace http
