// The engine's downloads take the proxy from the environment, upper-case
// names included, except for a download base on this machine.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/download.h"
#include "testserver/server.h"

namespace engine {
namespace {

class DownloadProxy : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                             "http_proxy", "NO_PROXY", "no_proxy"}) {
      ::unsetenv(name);
    }
  }
};

TEST_F(DownloadProxy, TheEnvironmentsProxyCarriesDownloads) {
  testserver::Server proxy;
  proxy.serve_bytes("/client/dev/manifest.json", "via the proxy");
  ::setenv("HTTP_PROXY", proxy.base().c_str(), 1);
  // The name does not resolve: only the proxy can answer it.
  const std::string url = "http://dl.quennith.invalid/client/dev/manifest.json";
  auto body = get_small(new_downloader(false), url);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, "via the proxy");
  const auto seen = proxy.last("/client/dev/manifest.json");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->target, url);
}

TEST_F(DownloadProxy, APlainLocalBaseGoesDirect) {
  testserver::Server proxy;
  testserver::Server origin;
  origin.serve_bytes("/x", "direct");
  ::setenv("http_proxy", proxy.base().c_str(), 1);
  ::setenv("ALL_PROXY", proxy.base().c_str(), 1);
  auto body = get_small(new_downloader(true), origin.url("/x"));
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, "direct");
  EXPECT_EQ(proxy.total_requests(), 0u);
  EXPECT_EQ(origin.last("/x")->target, "/x");
}

}  // namespace
}  // namespace engine
