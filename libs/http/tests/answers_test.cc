/*
 * Sends requests through an agent to a test server running beside it, then checks both sides: the
 * answer the caller gets and what the server recorded. Each test starts its own server and agent,
 * so connection and request counts begin at zero and no idle connection carries over from another
 * test. A status such as 404 or 500 is a successful result here; errors are kept for exchanges
 * that could not start, broke off or were refused beforehand.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http/agent.h"
#include "requests.h"
#include "testserver/server.h"

namespace {

using namespace std::chrono_literals;
using http_tests::direct_agent;
using http_tests::get;

TEST(Answers, EveryStatusComesBackAsAnAnswer) {
  testserver::Server s;
  http::Agent agent = direct_agent();
  for (int status : {200, 201, 204, 304, 400, 401, 403, 404, 416, 429, 500, 503}) {
    std::string path = "/s" + std::to_string(status);
    // HTTP allows no body with 204 and 304, so these two are scripted and expected empty; the
    // others carry their own path in the body, which ties each answer to its request.
    bool bodiless = status == 204 || status == 304;
    s.script(path, {.status = status, .body = bodiless ? "" : "body of " + path});
    auto answer = agent.send(get(s.url(path)));
    ASSERT_TRUE(answer.has_value()) << status << ": " << answer.error().message;
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->body, bodiless ? "" : "body of " + path);
  }
}

TEST(Answers, ARedirectIsNotFollowed) {
  testserver::Server s;
  s.redirect("/from", "/to", 302);
  s.serve_bytes("/to", "target");
  // Had the agent gone on to /to, the status would be 200 and the server would have counted a
  // request there. The header keeps the relative "/to" as sent, while location holds it resolved
  // against the request's address.
  auto answer = direct_agent().send(get(s.url("/from")));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->header("location"), "/to");
  EXPECT_EQ(answer->location, s.url("/to"));
  EXPECT_EQ(s.requests("/to"), 0u);
}

TEST(Answers, HeadersAndBodyGoOutAsGiven) {
  testserver::Server s;
  s.serve_bytes("/api", "{}");
  http::Request r = get(s.url("/api"));
  r.method = "POST";
  r.body = std::string(5000, 'j');  // large enough for libcurl to think of Expect
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}};
  auto answer = direct_agent().send(r);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  auto seen = s.last("/api");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->body, *r.body);
  EXPECT_EQ(seen->header("User-Agent"), "quennith-launcher/0.1.1");
  EXPECT_EQ(seen->header("Authorization"), "Bearer t0k");
  EXPECT_EQ(seen->header("Content-Type"), "application/json");
  // libcurl may add Expect: 100-continue to a larger POST and then wait for an interim reply, so
  // its absence has to be checked with a body of some size. Without Accept-Encoding the server is
  // not invited to compress.
  EXPECT_FALSE(seen->header("Expect"));
  EXPECT_FALSE(seen->header("Accept-Encoding"));
}

TEST(Answers, APostWithoutContentTypeGetsNoFormType) {
  testserver::Server s;
  s.serve_bytes("/p", "ok");
  http::Request r = get(s.url("/p"));
  r.method = "POST";
  r.body = "{}";
  // libcurl labels a POST body as a web form when no type is given, which would be wrong for this
  // JSON; the header must be missing altogether.
  ASSERT_TRUE(direct_agent().send(r).has_value());
  EXPECT_FALSE(s.last("/p")->header("Content-Type"));
}

TEST(Answers, AnInjectedHeaderIsRefusedBeforeAnythingIsSent) {
  testserver::Server s;
  s.serve_bytes("/me", "{}");
  http::Request r = get(s.url("/me"));
  // Sent as it stands, the CR LF would end the Authorization line and turn X-Admin into a header
  // of its own.
  r.headers = {{"Authorization", "Bearer abc\r\nX-Admin: yes"}};
  http::Agent agent = direct_agent();
  auto answer = agent.send(r);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, http::ErrorKind::RefusedHeader);
  // The streamed path must refuse the same request by itself, at open and not later while reading.
  // Zero connections below shows that both checks come before the connect.
  auto stream = agent.open(r);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().kind, http::ErrorKind::RefusedHeader);
  EXPECT_EQ(s.connections(), 0u);
  EXPECT_EQ(s.total_requests(), 0u);
}

TEST(Answers, RangesAsTheServerAnswersThem) {
  testserver::Server s;
  s.serve_bytes("/f", "0123456789");
  // This path answers 200 with the whole body whatever range is asked, as a server without range
  // support may. The agent hands that on unchanged, so a caller resuming a file has to look at the
  // status.
  s.script("/ignores", {.body = "0123456789"});
  http::Agent agent = direct_agent();
  struct Case {
    std::string path;
    http::ByteRange range;
    int status;
    std::string body;
    std::string content_range;
  } cases[] = {
      {"/f", {4, std::nullopt}, 206, "456789", "bytes 4-9/10"},
      {"/f", {2, 3}, 206, "23", "bytes 2-3/10"},
      {"/f", {10, std::nullopt}, 416, "", "bytes */10"},
      {"/ignores", {4, std::nullopt}, 200, "0123456789", ""},
  };
  for (const Case& c : cases) {
    http::Request r = get(s.url(c.path));
    r.range = c.range;
    auto answer = agent.send(r);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, c.status) << c.path << " " << c.range.first;
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(answer->header("Content-Range").value_or(""), c.content_range);
    // Both ends of a range are inclusive and an absent last leaves the end open: {2, 3} is asked
    // as "bytes=2-3" and yields two bytes, {4, nullopt} as "bytes=4-" and yields the last six of
    // ten.
    std::string asked = "bytes=" + std::to_string(c.range.first) + "-" +
                        (c.range.last ? std::to_string(*c.range.last) : "");
    EXPECT_EQ(s.last(c.path)->header("Range"), asked);
  }
}

TEST(Answers, BrokenBodies) {
  testserver::Server s;
  // The first two bodies end short of what was promised: 3 bytes of an announced 10, and a close
  // after 5000 of 100000. The third sends 6 bytes but announces 3.
  s.script("/early", {.body = "abc", .announced_length = 10});
  s.script("/closed", {.body = std::string(100000, 'c'), .close_after = 5000});
  s.script("/longer", {.body = "abcdef", .announced_length = 3});
  http::Agent agent = direct_agent();
  for (const char* path : {"/early", "/closed"}) {
    auto answer = agent.send(get(s.url(path)));
    ASSERT_FALSE(answer.has_value()) << path;
    EXPECT_EQ(answer.error().kind, http::ErrorKind::ConnectionLost) << answer.error().message;
  }
  // Surplus bytes are no error: the body is over at the announced length, so "def" is left out of
  // the answer.
  auto longer = agent.send(get(s.url("/longer")));
  ASSERT_TRUE(longer.has_value()) << longer.error().message;
  EXPECT_EQ(longer->body, "abc");
}

TEST(Answers, ConnectionsAreReusedWithinAnAgent) {
  testserver::Server s;
  s.serve_bytes("/a", "A");
  http::Agent agent = direct_agent();
  // The requests run one after another, so each finds the connection of the one before it idle.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(agent.send(get(s.url("/a"))).has_value());
  EXPECT_EQ(s.requests("/a"), 5u);
  EXPECT_EQ(s.connections(), 1u);
}

TEST(Answers, ManyThreadsShareOneAgent) {
  testserver::Server s;
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  for (int t = 0; t < kThreads; ++t) {
    // Length and letter both depend on the thread, from 20000 times 'a' to 20007 times 'h', so an
    // answer delivered to the wrong thread cannot pass for the right one.
    s.serve_bytes("/t" + std::to_string(t), std::string(20000 + t, static_cast<char>('a' + t)));
  }
  http::Agent agent = direct_agent();
  // Each thread writes only its own element and the totals are read after the joins, so no lock is
  // needed.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto answer = agent.send(get(s.url("/t" + std::to_string(t))));
        if (answer && answer->status == 200 &&
            answer->body == std::string(20000 + t, static_cast<char>('a' + t))) {
          ++good[t];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kEach) << "thread " << t;
  // Idle connections are kept and taken again, not made per request.
  EXPECT_LE(s.connections(), static_cast<std::size_t>(kThreads));
}

TEST(Answers, TlsIsVerifiedAndAPlainServerFailsTheHandshake) {
  testserver::Server s;
  s.serve_bytes("/x", "plain");
  std::string url = "https://127.0.0.1:" + std::to_string(s.port()) + "/x";
  // The TCP connection succeeds, but the server speaks plain HTTP and cannot answer the TLS
  // greeting. The error must therefore be TlsFailed and not ConnectFailed.
  auto answer = direct_agent().send(get(url));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, http::ErrorKind::TlsFailed) << answer.error().message;
}

TEST(Answers, AHeadRequestIsNotHeldToTheBodyCap) {
  testserver::Server s;
  s.serve_bytes("/big", std::string(5000, 'b'));
  http::AgentOptions options;
  options.proxy = http::ProxyUse::None;
  // The announced 5000 bytes are far over this cap, but a HEAD answer has no body. Judging by
  // Content-Length alone would wrongly fail it as too large.
  options.max_body = 100;
  http::Request r = get(s.url("/big"));
  r.method = "HEAD";
  auto answer = http::Agent(options).send(r);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->content_length(), 5000u);
  EXPECT_EQ(answer->body, "");
}

TEST(Answers, NoServerIsAConnectFailure) {
  std::uint16_t port;
  {
    // The server lives just long enough to be given a port; once it is destroyed nothing should be
    // listening there, and the connect is refused.
    testserver::Server gone;
    port = gone.port();
  }
  auto answer = direct_agent().send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, http::ErrorKind::ConnectFailed) << answer.error().message;
}

}  // namespace
