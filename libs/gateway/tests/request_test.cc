// The request layer against a local gateway on 127.0.0.1: what goes out,
// what comes back, and how the failures read.

#include "gateway/request.h"

#include <stdlib.h>

#include <atomic>
#include <thread>

#include "gateway/endpoints.h"
#include "gateway_fixture.h"

namespace gateway {
namespace {

using test::GatewayFixture;

class RequestTest : public GatewayFixture {};

// `fake`, `token`, `client()` and `answer()` here and below come from the fixture base class,
// since RequestTest adds nothing of its own.
TEST_F(RequestTest, PostCarriesJsonAndTheSession) {
  Gateway gw = client();
  auto answer = request(gw, "POST", "/api/auth/logout", token);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  auto seen = fake.last(fakegateway::kLogoutPath);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  // The call passed no body, so the request layer itself fills in the empty JSON object; a POST
  // from it still goes out as JSON with a matching Content-Type.
  EXPECT_EQ(seen->body, "{}");
  EXPECT_EQ(seen->header("Content-Type"), "application/json");
  EXPECT_EQ(seen->header("Authorization"), "Bearer " + token);
  EXPECT_EQ(seen->header("User-Agent"), "quennith-launcher/0.1.1");
}

TEST_F(RequestTest, PostBodyIsCompactWithMembersInOrder) {
  Gateway gw = client();
  // nlohmann::json keeps object members sorted by key, so the order written here is lost at once:
  // zeta is listed first and goes out last, and inside alpha the member a comes before b. The
  // exact string below also rules out any added whitespace.
  nlohmann::json body = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"mid", "x"}};
  ASSERT_TRUE(request(gw, Method::Post, "/api/pair/start", std::nullopt, body));
  auto seen = fake.last(fakegateway::kPairStartPath);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, R"({"alpha":{"a":null,"b":true},"mid":"x","zeta":1})");
  // A missing token must leave the header out altogether, not send "Bearer " with nothing after
  // it.
  EXPECT_EQ(seen->header("Authorization"), std::nullopt);
}

TEST_F(RequestTest, GetSendsNoBodyAndNoContentType) {
  Gateway gw = client();
  // A body is passed on purpose, to show that a GET drops it without failing the call.
  nlohmann::json body = {{"dropped", true}};
  auto answer = request(gw, "GET", "/api/me?x=1", token, body);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // The fake files requests by path alone and keeps the query apart, so this lookup finds the
  // request sent to /api/me?x=1.
  auto seen = fake.last(fakegateway::kMePath);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "GET");
  EXPECT_EQ(seen->query, "x=1");
  EXPECT_EQ(seen->body, "");
  EXPECT_EQ(seen->header("Content-Type"), std::nullopt);
  // Any method text but "POST" is a GET.
  ASSERT_TRUE(request(gw, "PUT", "/api/me", token));
  EXPECT_EQ(fake.last(fakegateway::kMePath)->method, "GET");
}

TEST_F(RequestTest, EveryStatusIsAnAnswerAndRedirectsAreNotFollowed) {
  Gateway gw = client();
  fake.server().script("/elsewhere", answer(200, "followed"));
  // The target answers 200, so a client that followed the redirect would be caught twice: by the
  // status below, and by the request count of /elsewhere.
  fake.server().redirect("/api/pulse", fake.address() + "/elsewhere", 302);
  auto answer = request(gw, "GET", "/api/pulse");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(fake.server().requests("/elsewhere"), 0u);
  // The raw layer hands over a 302 as a plain answer. Only error_from_answer, and typed calls such
  // as pulse, turn it into an error that keeps the number.
  EXPECT_EQ(error_from_answer(*answer), GatewayError::status(302));
  EXPECT_EQ(pulse(gw).error(), GatewayError::status(302));

  // The qualified name is needed because the local variable `answer` above hides the fixture's
  // function of that name.
  fake.script(fakegateway::kMePath, GatewayFixture::answer(404, "no such thing"));
  auto missing = request(gw, "GET", "/api/me", token);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no such thing");
}

TEST_F(RequestTest, BodyIsCappedAtOneMebibyte) {
  Gateway gw = client();
  // The limit is inclusive: a body of exactly kMaxAnswerBytes arrives whole, and one byte more
  // makes the call fail with no shortened body handed out.
  fake.script(fakegateway::kPulsePath, answer(200, std::string(kMaxAnswerBytes, 'x')));
  auto exact = request(gw, "GET", "/api/pulse");
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->body.size(), kMaxAnswerBytes);

  fake.script(fakegateway::kPulsePath, answer(200, std::string(kMaxAnswerBytes + 1, 'x')));
  auto over = request(gw, "GET", "/api/pulse");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), GatewayError::Kind::Unreachable);

  // An error status with an oversize body is no answer either.
  fake.script(fakegateway::kPulsePath, answer(503, std::string(kMaxAnswerBytes + 1, 'x')));
  // With a body within the limit a 503 reads as busy. Here the size failure comes first, so the
  // status never gets to decide the kind.
  EXPECT_EQ(pulse(gw).error().kind(), GatewayError::Kind::Unreachable);
}

TEST_F(RequestTest, StalledGatewayIsUnreachableAfterTheRequestTimeout) {
  // The 200 ms limit lies far below the 10 s stalls scripted below, so it is the client that gives
  // up, and the test need not sit through a stall.
  Gateway gw = client(std::chrono::milliseconds(200));
  testserver::Script stall = answer(200, "{}");
  stall.stall_before_head = std::chrono::milliseconds(10000);
  fake.script(fakegateway::kPulsePath, stall);
  auto result = pulse(gw);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), GatewayError::Kind::Unreachable);

  // Silence in the middle of the body counts the same.
  testserver::Script slow_body = answer(200, std::string(1000, ' '));
  // The status 200 has already gone out when this stall begins, so a good head alone must not
  // count as an answer while the rest of the body is outstanding.
  slow_body.stall_after = 10;
  slow_body.stall_mid_body = std::chrono::milliseconds(10000);
  fake.script(fakegateway::kPulsePath, slow_body);
  EXPECT_EQ(pulse(gw).error().kind(), GatewayError::Kind::Unreachable);
}

TEST_F(RequestTest, NobodyListeningIsUnreachable) {
  // Declared outside the block so that the address outlives the gateway. Once `gone` is destroyed
  // its port has no listener, which gives a refused address without guessing at a free port.
  std::string closed_address;
  {
    fakegateway::FakeGateway gone;
    closed_address = gone.address();
  }
  auto gw = new_gateway(closed_address, test::quick_options());
  ASSERT_TRUE(gw);
  auto result = me(*gw, token);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), GatewayError::Kind::Unreachable);
  // Only the fixed opening is compared, because the text after it comes from the transport failure
  // and can differ between systems.
  EXPECT_TRUE(result.error().message().starts_with("the gateway did not answer: "));
}

// Sets proxy variables for the life of one test; agents read them when made.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const char* proxy) {
    for (const char* name : kNames) setenv(name, proxy, 1);
  }
  // Also runs when an ASSERT leaves the test early, so the dead proxy does not leak into later
  // tests of the same process.
  ~ProxyEnvironment() {
    for (const char* name : kNames) unsetenv(name);
  }

 private:
  // Both spellings of each name are set, so the test does not depend on which one the agent looks
  // up.
  static constexpr const char* kNames[] = {"ALL_PROXY",   "all_proxy",  "HTTPS_PROXY",
                                           "https_proxy", "HTTP_PROXY", "http_proxy"};
};

TEST_F(RequestTest, LocalGatewayNeverGoesThroughAProxy) {
  // Nothing listens there: a request that took the proxy would fail.
  ProxyEnvironment proxy("http://127.0.0.1:9");
  // Made after the variables are set; a gateway built earlier would not have seen them and the
  // test would prove nothing.
  Gateway local = client();
  EXPECT_EQ(local.agent().proxy().proxy, "");
  auto who = me(local, token);
  ASSERT_TRUE(who) << who.error().message();

  // No request is sent to this host; only the proxy choice is read. It is the control case: the
  // same environment does give a remote address a proxy, so the empty value above comes from the
  // address being local.
  auto production = new_gateway("https://api.gw.test", test::quick_options());
  ASSERT_TRUE(production);
  EXPECT_NE(production->agent().proxy().proxy, "");
}

TEST_F(RequestTest, TokenThatCannotStandInAHeaderIsNeverSent) {
  Gateway gw = client();
  const std::string secret = "s3cr3t-session";
  // One token for each kind of forbidden byte: CR LF, a lone LF, NUL, another control character
  // and DEL. The NUL is built with std::string(1, '\0') because a literal converted from a C
  // string would end there.
  const std::string bad_tokens[] = {secret + "\r\nX-Injected: 1", secret + "\n",
                                    secret + std::string(1, '\0') + "x", secret + "\x01",
                                    secret + "\x7f"};
  for (const auto& bad : bad_tokens) {
    auto result = me(gw, bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), GatewayError::Kind::Unreachable);
    // The error must not quote the token it refused; the search is for the readable part that all
    // five tokens share.
    EXPECT_EQ(result.error().message().find(secret), std::string::npos);
  }
  // Counted once after the loop, so it covers all five tokens: each was refused before anything
  // reached the wire.
  EXPECT_EQ(fake.requests(fakegateway::kMePath), 0u);

  // A tab may stand in a header value.
  auto tabbed = request(gw, "GET", "/api/me", "a\tb");
  ASSERT_TRUE(tabbed);
  EXPECT_EQ(fake.last(fakegateway::kMePath)->header("Authorization"), "Bearer a\tb");
}

TEST_F(RequestTest, ErrorTextsNeverHoldTheTokenOrPassword) {
  // A short limit keeps the stalled script cheap, as each of the three calls made against it has
  // to run into the timeout.
  Gateway gw = client(std::chrono::milliseconds(150));
  const std::string password = "hunter2-password";
  // Answers that echo the secrets back and fail in every way an answer can.
  const std::string echo = R"({"token":")" + token + R"(","password":")" + password + R"(")";
  testserver::Script stall = answer(200, "{}");
  stall.stall_before_head = std::chrono::milliseconds(10000);
  const testserver::Script scripts[] = {
      answer(200, echo),  // cut short: not JSON
      answer(200, echo + R"(,"token":"again"})"),
      answer(200, R"({"status":"granted","token":")" + std::string(5000, 'x') + token + R"("})"),
      answer(401, echo + "}"),
      answer(500, echo + "}"),
      answer(200, std::string(kMaxAnswerBytes + 1, 'x') + token),
      stall,
  };
  // Each script is put on all three paths, because the password, account and pairing calls read
  // their answers separately and any of them could copy body text into an error.
  for (const auto& script : scripts) {
    fake.script(fakegateway::kPasswordPath, script);
    fake.script(fakegateway::kMePath, script);
    fake.script(fakegateway::kPairPollPath, script);
    std::vector<GatewayError> errors;
    if (auto r = sign_in_with_password(gw, "ana@gw.test", password); !r)
      errors.push_back(r.error());
    if (auto r = me(gw, token); !r) errors.push_back(r.error());
    if (auto r = poll_pairing(gw, "device"); !r) errors.push_back(r.error());
    // Guards the checks below: a call that unexpectedly succeeded would add no error, and the loop
    // would pass without having looked at it.
    EXPECT_EQ(errors.size(), 3u);
    for (const auto& e : errors) {
      SCOPED_TRACE(e.message());
      EXPECT_EQ(e.message().find(token), std::string::npos);
      EXPECT_EQ(e.message().find(password), std::string::npos);
    }
  }
}

TEST_F(RequestTest, RetryAfterTravelsWithTheAnswer) {
  Gateway gw = client();
  // `retry_after` is what the raw answer carries, `rate_limited_for` what the typed error reports.
  // They differ when the header is absent or unreadable: the raw value is then empty and the error
  // falls back to 60. A header of "0" is a real value and stays 0.
  struct Case {
    std::vector<testserver::Header> headers;
    std::optional<std::uint64_t> retry_after;
    std::uint64_t rate_limited_for;
  };
  const Case cases[] = {
      {{}, std::nullopt, 60},
      {{{"Retry-After", "0"}}, 0, 0},
      {{{"retry-after", "120"}}, 120, 120},
      {{{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}, std::nullopt, 60},
      {{{"Retry-After", " +9 "}}, 9, 9},
  };
  for (const auto& c : cases) {
    // The status text must not be "busy", since that word would turn the 429 into a busy error and
    // hide the wait.
    fake.script(fakegateway::kPulsePath, answer(429, R"({"status":"slow_down"})", c.headers));
    auto raw = request(gw, "GET", "/api/pulse");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->retry_after, c.retry_after);
    EXPECT_EQ(pulse(gw).error(), GatewayError::rate_limited(c.rate_limited_for));
  }
}

TEST(RetryAfterTest, OnlyPlainDecimalSecondsCount) {
  struct Case {
    const char* value = nullptr;
    std::optional<std::uint64_t> seconds;
  };
  // Spaces and tabs around the number are trimmed and one leading plus is accepted, so " \t42 "
  // gives 42, while "++5" and "1 2" are refused. The largest 64-bit value, 2^64 - 1, still parses;
  // one more gives no value instead of wrapping to 0 or being clamped.
  const Case cases[] = {
      {"0", 0},
      {"17", 17},
      {"+5", 5},
      {" \t42 ", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"1 2", std::nullopt},
      {"Fri, 31 Dec 1999 23:59:59 GMT", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit
      {"5\x01", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_retry_after(c.value), c.seconds);
  }
}

TEST(ErrorFromAnswerTest, StatusAndBodyDecideTheKind) {
  // The one open channel that the well-formed 403 bodies below must yield, whether written as an
  // object or as a [name, open] pair.
  const ChannelList one = {{"test", true}};
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<std::uint64_t> retry_after;
    GatewayError expected;
  };
  // A 401 ignores its body. A 403 is no_access unless the status is exactly "needs_email", case
  // included, and one malformed channel entry empties the whole list: the valid "a" is lost with
  // the incomplete "b". For a 429 the word "busy" wins over a wait of 7, but the same word under a
  // 500 changes nothing.
  const Case cases[] = {
      {401, "", std::nullopt, GatewayError::session_refused()},
      {401, R"({"status":"needs_email"})", std::nullopt, GatewayError::session_refused()},
      {403, R"({"status":"needs_email","channels":[{"channel":"test","open":true}]})", std::nullopt,
       GatewayError::needs_email(one)},
      {403, R"({"status":"no_access","channels":[["test",true]]})", std::nullopt,
       GatewayError::no_access(one)},
      {403, R"({"channels":[{"channel":"test","open":true,"extra":[1]}]})", std::nullopt,
       GatewayError::no_access(one)},
      {403, "<html>forbidden</html>", std::nullopt, GatewayError::no_access({})},
      {403, R"({"status":"needs_email","channels":[{"channel":"test"}]})", std::nullopt,
       GatewayError::needs_email({})},
      {403, R"({"status":"no","channels":[{"channel":"a","open":true},{"channel":"b"}]})",
       std::nullopt, GatewayError::no_access({})},
      {403, R"({"status":"Needs_Email"})", std::nullopt, GatewayError::no_access({})},
      {403, R"({"status":["needs_email"]})", std::nullopt, GatewayError::no_access({})},
      {403, R"({"status":"needs_email","channels":"test"})", std::nullopt,
       GatewayError::needs_email({})},
      {429, "", std::nullopt, GatewayError::rate_limited(60)},
      {429, "", 0, GatewayError::rate_limited(0)},
      {429, R"({"status":"busy"})", 7, GatewayError::busy()},
      {429, R"({"status":"Busy"})", 7, GatewayError::rate_limited(7)},
      {503, "anything", std::nullopt, GatewayError::busy()},
      {500, R"({"status":"busy"})", std::nullopt, GatewayError::status(500)},
      {201, "", std::nullopt, GatewayError::status(201)},
      {204, "", std::nullopt, GatewayError::status(204)},
      {302, "", std::nullopt, GatewayError::status(302)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // The answer takes the wait before the body, while Case lists the body first, so the fields
    // are not passed in Case order.
    EXPECT_EQ(error_from_answer(GatewayAnswer{c.status, c.retry_after, c.body}), c.expected);
  }
}

TEST_F(RequestTest, ManyThreadsShareOneGateway) {
  const Gateway gw = client();
  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  // Atomic because all the workers add to it. They count failures instead of asserting, and the
  // verdict is given on the main thread after the joins.
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The starting call shifts with the thread number, so different calls overlap. Over 15
        // rounds each thread makes each call 5 times: thread 1 begins with pulse, then
        // open_channel, then me.
        switch ((t + i) % 3) {
          case 0:
            if (auto r = me(gw, token); !r || r->account != "ana") ++failures;
            break;
          case 1:
            if (!pulse(gw)) ++failures;
            break;
          default:
            if (auto r = open_channel(gw, "test", token); !r || r->channel != "test") ++failures;
            break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Each call must cost exactly one request: 8 threads times 15 rounds is 120, so a silent retry
  // or a lost request would show here even with no failure counted.
  EXPECT_EQ(fake.requests(fakegateway::kMePath) + fake.requests(fakegateway::kPulsePath) +
                fake.requests(fakegateway::kManifestPath),
            static_cast<std::size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace gateway
