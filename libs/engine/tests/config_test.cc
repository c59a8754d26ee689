/*
 * Pins which download bases count as plain local and which settings a new downloader starts with.
 * Bases go through url::parse first, so the table covers parsing and classification together.
 */
#include "engine/config.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(PlainLocalBase, ExactlyHttpToTheThreeLoopbackNames) {
  struct Case {
    const char* base;
    bool plain_local;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080/builds/", true}, {"http://localhost/", true},
      {"http://LOCALHOST:9/", true},           {"http://[::1]:80/", true},
      {"https://127.0.0.1/", false},           {"http://127.0.0.2/", false},
      {"http://localhost.example/", false},    {"http://[::ffff:127.0.0.1]/", false},
      {"https://dl.quennith.example/", false},
  };
  for (const auto& c : cases) {
    auto base = url::parse(c.base);
    ASSERT_TRUE(base) << c.base;
    EXPECT_EQ(is_plain_local_base(*base), c.plain_local) << c.base;
  }
}

TEST(NewDownloader, SettingsOfTheEngine) {
  const auto local = downloader_agent_options(true);
  EXPECT_EQ(local.user_agent, "quennith-launcher/0.1.1");
  EXPECT_EQ(local.timeouts.connect, std::chrono::seconds(15));
  EXPECT_EQ(local.timeouts.head, std::chrono::seconds(30));
  EXPECT_EQ(local.timeouts.body, std::chrono::seconds(21600));
  EXPECT_EQ(local.proxy, http::ProxyUse::None);
  EXPECT_EQ(downloader_agent_options(false).proxy, http::ProxyUse::Environment);

  const Downloader d = new_downloader(false);
  ASSERT_TRUE(d.limiter);
  // A limit of 0 means no cap.
  EXPECT_EQ(d.limiter->limit(), 0u);
  EXPECT_EQ(d.quiet_limit, std::chrono::seconds(30));
}

}  // namespace
}  // namespace engine
