/*
 * Checks get_small(), which returns a body in memory and makes a single request, with no retry and
 * no part file. The tests script a local server, then compare the returned body or error with the
 * headers and request counts the server recorded.
 */
#include <gtest/gtest.h>

#include "engine/download.h"
#include "testserver/server.h"

namespace engine {
namespace {

using testserver::Script;

TEST(GetSmall, AnswersAndHeaders) {
  testserver::Server server;
  server.serve_bytes("/client/dev/manifest.json", "{\"schema\":1}");
  const Downloader downloader = new_downloader(true);
  auto body = get_small(downloader, server.url("/client/dev/manifest.json"));
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, "{\"schema\":1}");
  const auto seen = server.last("/client/dev/manifest.json");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("Accept-Encoding"), "identity");
  EXPECT_EQ(seen->header("Cache-Control"), "no-cache");
  EXPECT_EQ(seen->header("User-Agent"), "quennith-launcher/0.1.1");
  EXPECT_FALSE(seen->header("Range"));
}

TEST(GetSmall, StatusesAndFailures) {
  testserver::Server server;
  server.script("/gone", Script{.status = 404});
  server.script("/broken", Script{.status = 503});
  // The target answers 404, so following the redirect would give NotFound in place of Status and
  // add a second request to /gone.
  server.redirect("/moved", server.url("/gone"), 301);
  // One byte over the cap. The error is NoAnswer although the server did answer, and its text is
  // left unchecked.
  server.script("/huge", Script{.body = std::string(kSmallFetchMaxBytes + 1, 'x')});
  const Downloader downloader = new_downloader(true);

  struct Case {
    std::string path;
    ErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/gone", ErrorKind::NotFound, "not found on the download server: " + server.url("/gone")},
      {"/broken", ErrorKind::Status,
       "the download server answered 503 for " + server.url("/broken")},
      {"/moved", ErrorKind::Status, "the download server answered 301 for " + server.url("/moved")},
      {"/huge", ErrorKind::NoAnswer, ""},
  };
  for (const auto& c : cases) {
    auto result = get_small(downloader, server.url(c.path));
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind(), c.kind) << c.path << ": " << result.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message(), c.message);
    }
    EXPECT_EQ(server.requests(c.path), 1u) << c.path;  // never retried
  }
  EXPECT_EQ(server.requests("/gone"), 1u);  // the redirect was not followed

  // A refused connection gives the same kind as an oversized body, so callers cannot tell the two
  // apart by kind.
  auto refused = get_small(downloader, "http://127.0.0.1:1/x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::NoAnswer);
}

// The other side of the limit tested with /huge: the cap itself is still allowed, so the
// comparison must not reject equality.
TEST(GetSmall, ABodyOfExactlyTheCapPasses) {
  testserver::Server server;
  server.script("/max", Script{.body = std::string(kSmallFetchMaxBytes, 'y')});
  auto body = get_small(new_downloader(true), server.url("/max"));
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->size(), kSmallFetchMaxBytes);
}

}  // namespace
}  // namespace engine
