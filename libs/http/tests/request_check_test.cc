/*
 * Checks the test a request must pass before it is sent, calling it directly without a server or
 * agent. Header names and values, the address and the method are tried with characters that would
 * end a line or a field early, and with harmless neighbours that must still pass. A refused header
 * has its own error kind; a bad address or method is a BadRequest.
 */
#include "../src/request_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using http::ErrorKind;

TEST(RequestCheck, RefusesWhatCouldBreakTheFraming) {
  struct Case {
    const char* why = nullptr;
    http::Request request;
    // Empty means that the request must be accepted.
    std::optional<ErrorKind> refused;
  };
  // The address is a good one, so a refusal can only be due to the header.
  auto with_header = [](std::string name, std::string value) {
    http::Request r;
    r.url = "http://127.0.0.1:1/";
    r.headers.push_back({std::move(name), std::move(value)});
    return r;
  };
  auto with_url = [](std::string url) {
    http::Request r;
    r.url = std::move(url);
    return r;
  };
  http::Request bad_method = with_url("http://127.0.0.1:1/");
  // A blank ends the method in the request line, so "/x" would be read as the target.
  bad_method.method = "GET /x";
  const Case cases[] = {
      {"plain bearer token", with_header("Authorization", "Bearer abc.def"), std::nullopt},
      {"tab inside a value", with_header("X-A", "a\tb"), std::nullopt},
      {"empty value", with_header("X-A", ""), std::nullopt},
      {"CR LF injects a header", with_header("Authorization", "Bearer a\r\nX-Evil: 1"),
       ErrorKind::RefusedHeader},
      {"bare LF", with_header("Authorization", "a\nb"), ErrorKind::RefusedHeader},
      {"NUL", with_header("Authorization", std::string("a\0b", 3)), ErrorKind::RefusedHeader},
      {"other control", with_header("X-A", "a\x01"), ErrorKind::RefusedHeader},
      {"DEL", with_header("X-A", "a\x7f"), ErrorKind::RefusedHeader},
      {"colon in a name", with_header("X-A: b", "c"), ErrorKind::RefusedHeader},
      {"empty name", with_header("", "c"), ErrorKind::RefusedHeader},
      {"https", with_url("https://example.test/a?b"), std::nullopt},
      {"upper-case scheme", with_url("HTTP://127.0.0.1:1/"), std::nullopt},
      {"ftp", with_url("ftp://example.test/"), ErrorKind::BadRequest},
      {"line break in the address", with_url("http://a/\r\nX: y"), ErrorKind::BadRequest},
      {"blank in the address", with_url("http://a/b c"), ErrorKind::BadRequest},
      {"method with a blank", bad_method, ErrorKind::BadRequest},
  };
  for (const Case& c : cases) {
    auto result = http::detail::check_request(c.request);
    // An accepted case stops here, because the checks below read an error and an expected kind
    // that it does not have.
    if (!c.refused) {
      EXPECT_TRUE(result.has_value()) << c.why;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.why;
    EXPECT_EQ(result.error().kind, *c.refused) << c.why;
  }
}

TEST(RequestCheck, NeverRepeatsTheValueInItsMessage) {
  http::Request r;
  r.url = "http://127.0.0.1:1/";
  // The trailing CR LF gets the header refused. The message may name the header so the caller can
  // find it, but the token must not end up in a log.
  r.headers.push_back({"Authorization", "Bearer secret-token\r\n"});
  auto result = http::detail::check_request(r);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message.find("secret"), std::string::npos);
  EXPECT_NE(result.error().message.find("Authorization"), std::string::npos);
}

}  // namespace
