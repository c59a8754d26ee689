/*
 * Checks how the proxy and the no-proxy list are chosen from environment variables, using a table
 * of made-up environments. The function under test reads variables through a lookup passed to it,
 * so the real environment is neither read nor changed. Values that are blank or have an unknown
 * scheme are passed over in favour of the next variable.
 */
#include "../src/proxy_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Case {
  const char* why;
  std::map<std::string, std::string> environment;
  std::string proxy;
  std::string no_proxy;
};

TEST(ProxyEnvironment, PicksTheFirstUsableVariable) {
  const Case cases[] = {
      {"nothing set", {}, "", ""},
      {"upper-case HTTP_PROXY counts", {{"HTTP_PROXY", "http://p:1"}}, "http://p:1", ""},
      {"lower-case http_proxy", {{"http_proxy", "p:2"}}, "p:2", ""},
      {"ALL_PROXY comes first",
       {{"ALL_PROXY", "socks5h://s:3"}, {"HTTPS_PROXY", "http://h:4"}},
       "socks5h://s:3",
       ""},
      {"HTTPS before HTTP", {{"HTTPS_PROXY", "h:4"}, {"http_proxy", "p:5"}}, "h:4", ""},
      {"an empty value is skipped", {{"ALL_PROXY", "  "}, {"https_proxy", "h:6"}}, "h:6", ""},
      {"an unknown scheme is skipped",
       {{"ALL_PROXY", "ftp://f:7"}, {"http_proxy", "p:8"}},
       "p:8",
       ""},
      {"no-proxy in both cases",
       {{"http_proxy", "p:9"}, {"NO_PROXY", "a.test"}, {"no_proxy", "b.test"}},
       "p:9",
       "a.test,b.test"},
      {"no-proxy without a proxy is moot", {{"NO_PROXY", "a.test"}}, "", ""},
  };
  for (const Case& c : cases) {
    // Returns null for an unset name, as getenv does. The pointers stay valid because the case's
    // map outlives the call.
    auto lookup = [&](const char* name) -> const char* {
      auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    };
    http::ProxyChoice choice = http::detail::proxy_from_environment(lookup);
    EXPECT_EQ(choice.proxy, c.proxy) << c.why;
    EXPECT_EQ(choice.no_proxy, c.no_proxy) << c.why;
  }
}

}  // namespace
