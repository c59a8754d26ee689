/*
 * Checks when an agent goes through a proxy named in the process environment and when it connects
 * directly. Ordinary test servers play both proxy and origin, and their request records show which
 * way a request went. The environment is shared by the whole process, so variables are set after
 * the fixture has cleared them and before the agent that should see them is made.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http/agent.h"
#include "requests.h"
#include "testserver/server.h"

namespace {

using http_tests::get;

// Sets the proxy variables for one test and clears them again, so a proxy in
// the environment of the test run cannot leak in.
class ProxyEnvironment : public ::testing::Test {
 protected:
  // Clearing first removes what the test run inherited; clearing afterwards also happens when an
  // assertion has ended the test early.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                             "http_proxy", "NO_PROXY", "no_proxy"}) {
      ::unsetenv(name);
    }
  }
  static http::Agent agent(http::ProxyUse use) {
    http::AgentOptions options;
    options.proxy = use;
    return http::Agent(options);
  }
};

TEST_F(ProxyEnvironment, UpperCaseHttpProxyIsUsed) {
  testserver::Server proxy;
  proxy.serve_bytes("/x", "via the proxy");
  ::setenv("HTTP_PROXY", proxy.base().c_str(), 1);
  http::Agent a = agent(http::ProxyUse::Environment);
  EXPECT_EQ(a.proxy().proxy, proxy.base());
  // The name does not resolve: only the proxy can answer it.
  auto answer = a.send(get("http://origin.invalid/x"));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->body, "via the proxy");
  ASSERT_TRUE(proxy.last("/x"));
  // A plain http request to a proxy carries the full address as its target, since the proxy must
  // learn the host from it.
  EXPECT_EQ(proxy.last("/x")->target, "http://origin.invalid/x");
}

TEST_F(ProxyEnvironment, HttpsGoesThroughATunnel) {
  testserver::Server proxy;
  ::setenv("https_proxy", proxy.base().c_str(), 1);
  auto answer = agent(http::ProxyUse::Environment).send(get("https://origin.invalid/y"));
  // The test proxy refuses the tunnel; what matters is that it was asked.
  ASSERT_FALSE(answer.has_value());
  // A tunnel is asked for by host and port, not by path; 443 is the https default, as the address
  // names none.
  auto seen = proxy.last("origin.invalid:443");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "CONNECT");
}

TEST_F(ProxyEnvironment, SwitchedOffForAServerOnThisMachine) {
  testserver::Server proxy;
  testserver::Server origin;
  origin.serve_bytes("/x", "direct");
  ::setenv("ALL_PROXY", proxy.base().c_str(), 1);
  http::Agent a = agent(http::ProxyUse::None);
  // The variable is set, yet this choice ignores it and leaves the proxy empty.
  EXPECT_EQ(a.proxy().proxy, "");
  auto answer = a.send(get(origin.url("/x")));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->body, "direct");
  EXPECT_EQ(proxy.total_requests(), 0u);
}

TEST_F(ProxyEnvironment, NoProxyHostsAreReachedDirectly) {
  testserver::Server proxy;
  testserver::Server origin;
  origin.serve_bytes("/x", "direct");
  ::setenv("http_proxy", proxy.base().c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  // The origin's host is on the no-proxy list, so the proxy stays unused although the agent did
  // read it.
  auto answer = agent(http::ProxyUse::Environment).send(get(origin.url("/x")));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->body, "direct");
  EXPECT_EQ(proxy.total_requests(), 0u);
}

TEST_F(ProxyEnvironment, ReadOnceWhenTheAgentIsMade) {
  testserver::Server origin;
  origin.serve_bytes("/x", "direct");
  // The agent must be made before the variable is set. If send read the environment again, it
  // would try the proxy at port 1 and fail instead of reaching the origin.
  http::Agent a = agent(http::ProxyUse::Environment);
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  auto answer = a.send(get(origin.url("/x")));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->body, "direct");
}

}  // namespace
