/*
 * Checks the method, then the address, then each header, and returns the first failure, so a
 * request with several faults reports one. Run::go calls it before it sets up libcurl, so a
 * refused request opens no connection.
 */
#include "request_check.h"

#include <string>

#include "platform/text.h"
#include "text.h"

namespace http::detail {
namespace {

bool has_control(std::string_view text, bool allow_tab) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Where char is signed, bytes from 0x80 up would be negative without the cast, and UTF-8 text
    // would count as control characters.
    if ((u < 0x20 && !(allow_tab && u == '\t')) || u == 0x7f) return true;
  }
  return false;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

Error refused(ErrorKind kind, std::string message) {
  return Error{kind, TimeoutKind::None, std::move(message)};
}

}  // namespace

base::Result<void, Error> check_request(const Request& request) {
  if (!is_token(request.method)) {
    return base::fail(refused(ErrorKind::BadRequest, "the method is not an HTTP token"));
  }
  if (!starts_with_ignoring_case(request.url, "http://") &&
      !starts_with_ignoring_case(request.url, "https://")) {
    return base::fail(refused(ErrorKind::BadRequest, "the address is not http or https"));
  }
  for (char c : request.url) {
    // The space counts here, unlike in has_control: it would end the address early in the request
    // line.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      return base::fail(
          refused(ErrorKind::BadRequest, "the address holds a blank or a control character"));
    }
  }
  for (const Header& h : request.headers) {
    if (!is_token(h.name)) {
      return base::fail(refused(ErrorKind::RefusedHeader, "a header name is not an HTTP token"));
    }
    // The value itself is never repeated here: it may be a secret.
    if (has_control(h.value, /*allow_tab=*/true)) {
      // The name has passed is_token by now, so quoting it cannot carry a line break into the
      // message.
      return base::fail(refused(ErrorKind::RefusedHeader,
                                "the value of header " + h.name + " holds a control character"));
    }
  }
  return {};
}

}  // namespace http::detail
