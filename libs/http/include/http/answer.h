#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace http {

// One HTTP answer, whatever its status. A 3xx is not followed: its Location
// is here for the caller to judge.
struct Answer {
  int status = 0;
  // In the order received, names as sent, values trimmed of blanks.
  std::vector<Header> headers{};
  // The redirect target resolved against the request's URL, or empty.
  std::string location{};
  // The body in collect mode; empty when the body went to a sink or stream.
  std::string body{};
  // False when a sink stopped the body early (see BodySink).
  bool complete = true;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // Content-Length as a decimal number, when present and well formed.
  std::optional<std::uint64_t> content_length() const;
};

}  // namespace http
