/*
 * Shows the client and the test server together in their shortest form: one body served, one
 * request with its own header, and the User-Agent the server saw.
 */
#include <gtest/gtest.h>

#include "http/agent.h"
#include "testserver/server.h"

TEST(Usage, AFewLinesServeAFileAndFetchIt) {
  testserver::Server s;
  s.serve_bytes("/client/dev/manifest.json", R"({"build":7})");
  http::Agent agent({.proxy = http::ProxyUse::None});
  auto answer = agent.send(
      {.url = s.url("/client/dev/manifest.json"), .headers = {{"Accept-Encoding", "identity"}}});
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"build":7})");
  EXPECT_EQ(s.last("/client/dev/manifest.json")->header("User-Agent"), "quennith-launcher/0.1.1");
}
