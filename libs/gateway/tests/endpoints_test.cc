// Each endpoint against a local gateway on 127.0.0.1: its request, its
// happy path, and every error it can produce.

#include "gateway/endpoints.h"

#include "fakegateway/answers.h"
#include "gateway_fixture.h"
#include "json/value.h"

namespace gateway {
namespace {

using fakegateway::kLaunchPath;
using fakegateway::kLogoutPath;
using fakegateway::kManifestPath;
using fakegateway::kMePath;
using fakegateway::kPairPollPath;
using fakegateway::kPairStartPath;
using fakegateway::kPasswordPath;
using fakegateway::kPulsePath;
using test::GatewayFixture;

GatewayError not_json() {
  return GatewayError::bad_answer("not the JSON expected");
}

class EndpointTest : public GatewayFixture {
 protected:
  // The answers every endpoint maps through error_from_answer.
  struct Common {
    testserver::Script script;
    GatewayError expected;
    bool stalls = false;
  };
  std::vector<Common> common_errors() {
    testserver::Script stall = answer(200, "{}");
    stall.stall_before_head = std::chrono::milliseconds(10000);
    return {
        {answer(403, R"({"status":"no_access","channels":[{"channel":"test","open":false}]})"),
         GatewayError::no_access({{"test", false}})},
        {answer(403, R"({"status":"needs_email","channels":[]})"), GatewayError::needs_email({})},
        {answer(429, "", {{"Retry-After", "30"}}), GatewayError::rate_limited(30)},
        {answer(429, R"({"status":"busy"})"), GatewayError::busy()},
        {answer(503, "down"), GatewayError::busy()},
        {answer(500, "{}"), GatewayError::status(500)},
        {answer(502, "bad gateway"), GatewayError::status(502)},
        {answer(201, "{}"), GatewayError::status(201)},
        {answer(301, "", {{"Location", "/api/pulse"}}), GatewayError::status(301)},
        {stall, GatewayError::unreachable(""), true},
        {answer(200, std::string(kMaxAnswerBytes + 1, ' ')), GatewayError::unreachable("")},
    };
  }

  // Unreachable carries the client's own description; only its kind is
  // compared.
  static void expect_error(const GatewayError& actual, const GatewayError& expected) {
    if (expected.kind() == GatewayError::Kind::Unreachable) {
      EXPECT_EQ(actual.kind(), GatewayError::Kind::Unreachable) << actual.message();
    } else {
      EXPECT_EQ(actual, expected) << actual.message();
    }
  }

  // Runs `call` once per common error answer scripted on `path`; a stall is
  // met with a client that gives up sooner.
  template <typename Call>
  void check_common_errors(const char* path, Call call) {
    const Gateway impatient = client(std::chrono::milliseconds(150));
    for (const auto& c : common_errors()) {
      SCOPED_TRACE(c.expected.message());
      fake.script(path, c.script);
      auto result = call(c.stalls ? impatient : gw);
      ASSERT_FALSE(result);
      expect_error(result.error(), c.expected);
    }
    fake.clear_script(path);
  }

  Gateway gw = client(std::chrono::milliseconds(1000));
};

// ---- open_channel

TEST_F(EndpointTest, OpenChannelFindsTheManifest) {
  auto location = open_channel(gw, "test", token);
  ASSERT_TRUE(location) << location.error().message();
  EXPECT_EQ(location->channel, "test");
  EXPECT_EQ(location->manifest_url.href(), fake.address() + "/client/test/manifest.json");
  ASSERT_TRUE(location->signature_url);
  EXPECT_EQ(location->signature_url->href(), fake.address() + "/client/test/manifest.json.sig");
  EXPECT_EQ(location->channels, (ChannelList{{"dev", false}, {"pre-alpha", true}, {"test", true}}));
  auto seen = fake.last(kManifestPath);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->query, "channel=test");
  EXPECT_EQ(seen->header("Authorization"), "Bearer " + token);
}

TEST_F(EndpointTest, OpenChannelRefusesBadNamesUnsent) {
  for (const char* name : {"Test", "pre alpha", "pre_alpha", "dev&x=1", "t\xC3\xA9st", "a/b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(open_channel(gw, name, token).error(),
              GatewayError::bad_answer("not a channel name"));
  }
  EXPECT_EQ(fake.requests(kManifestPath), 0u);
  // The rule sets no length: an empty name is asked for.
  (void)open_channel(gw, "", token);
  ASSERT_EQ(fake.requests(kManifestPath), 1u);
  EXPECT_EQ(fake.last(kManifestPath)->query, "channel=");
}

TEST_F(EndpointTest, OpenChannelMapsRefusals) {
  fake.set_channel("ana", "dev", false);
  auto closed = open_channel(gw, "dev", token);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(),
            GatewayError::no_access({{"dev", false}, {"pre-alpha", true}, {"test", true}}));

  fake.set_email_verified("ana", false);
  EXPECT_EQ(open_channel(gw, "test", token).error().kind(), GatewayError::Kind::NeedsEmail);

  fake.end_sessions("ana");
  EXPECT_EQ(open_channel(gw, "test", token).error(), GatewayError::session_refused());

  check_common_errors(kManifestPath,
                      [&](const Gateway& g) { return open_channel(g, "test", token); });
}

TEST_F(EndpointTest, OpenChannelChecksTheAnswer) {
  const std::string here = fake.address();
  struct Case {
    std::string body;
    std::optional<GatewayError> error;
  };
  const Case cases[] = {
      {R"({"channel":"test","manifest_url":")" + here + R"(/m.json"})", std::nullopt},
      {R"({"channel":"test","manifest_url":")" + here +
           R"(/m.json","channels":null,)"
           R"("signature_url":null,"news":{"any":["thing"]}})",
       std::nullopt},
      {R"(["test",")" + here + R"(/m.json",null,[["test",true]]])", std::nullopt},
      {R"({"channel":"test","manifest_url":"/m.json"})",
       GatewayError::bad_answer("a manifest address is not one")},
      {R"({"channel":"test","manifest_url":")" + here + R"(/m.json","signature_url":"m.sig"})",
       GatewayError::bad_answer("a manifest address is not one")},
      {R"({"channel":"other","manifest_url":"https://dl.gw.test/m.json"})",
       GatewayError::bad_answer("a manifest address is not a download host")},
      {R"({"channel":"test","manifest_url":"http://127.0.0.2:9000/m.json"})",
       GatewayError::bad_answer("a manifest address is not a download host")},
      {R"({"channel":"test","manifest_url":"http://localhost/m.json"})",
       GatewayError::bad_answer("a manifest address is not a download host")},
      {R"({"channel":"test"})", GatewayError::bad_answer("the answer is for another channel")},
      {R"({"manifest_url":")" + here + R"(/m.json"})",
       GatewayError::bad_answer("the answer is for another channel")},
      {R"({"channel":"dev","manifest_url":")" + here + R"(/m.json"})",
       GatewayError::bad_answer("the answer is for another channel")},
      {R"({"channel":"TEST","manifest_url":")" + here + R"(/m.json"})",
       GatewayError::bad_answer("the answer is for another channel")},
      {R"({"channel":"test","channel":"test","manifest_url":")" + here + R"(/m.json"})",
       not_json()},
      {R"({"channel":"test","manifest_url":")" + here + R"(/m.json","channels":[{"channel":"x"}]})",
       not_json()},
      {R"({"channel":"test","manifest_url":")" + here + R"(/m.json","channels":{}})", not_json()},
      {R"({"channel":1,"manifest_url":")" + here + R"(/m.json"})", not_json()},
      {R"({"channel":"test","manifest_url":")" + here + R"(/m.json"} {})", not_json()},
      {"<!doctype html>", not_json()},
      {"", not_json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.script(kManifestPath, answer(200, c.body));
    auto location = open_channel(gw, "test", token);
    if (!c.error) {
      ASSERT_TRUE(location) << location.error().message();
      EXPECT_EQ(location->manifest_url.href(), here + "/m.json");
      EXPECT_FALSE(location->signature_url);
      continue;
    }
    ASSERT_FALSE(location);
    EXPECT_EQ(location.error(), *c.error);
  }
  fake.script(kManifestPath,
              answer(200, R"(["test",")" + here + R"(/m.json",null,[["test",true]]])"));
  EXPECT_EQ(open_channel(gw, "test", token)->channels, (ChannelList{{"test", true}}));
}

TEST_F(EndpointTest, ProductionGatewayHandsOutOnlyTheDownloadHost) {
  // A production-like gateway whose "API host" is this machine's test server
  // cannot be had without TLS, so the address check is used directly.
  auto production = new_gateway("https://api.gw.test", test::quick_options());
  ASSERT_TRUE(production);
  EXPECT_TRUE(check_manifest_address(*production, "https://dl.gw.test/client/test/m.json"));
  EXPECT_EQ(check_manifest_address(*production, std::string("https://dl.gw.test:8443/m")).error(),
            GatewayError::bad_answer("a manifest address is not a download host"));
  EXPECT_EQ(check_manifest_address(*production, std::string(fake.address() + "/m")).error(),
            GatewayError::bad_answer("a manifest address is not a download host"));
  EXPECT_EQ(check_manifest_address(*production, std::nullopt).value(), std::nullopt);
}

// ---- me

TEST_F(EndpointTest, MeTellsWhoIsSignedIn) {
  auto who = me(gw, token);
  ASSERT_TRUE(who) << who.error().message();
  EXPECT_EQ(who->account, "ana");
  EXPECT_EQ(who->email, "ana@gw.test");
  EXPECT_EQ(who->display_name, "Ana");
  EXPECT_EQ(who->house, 4u);

  struct Case {
    std::string body;
    bool reads;
  };
  const Case cases[] = {
      {R"({"account":"a","house":null})", true},
      {R"({"account":"a","email":null,"display_name":null,"house":18446744073709551615})", true},
      {R"({"account":"a","friends":[1,2,{"x":null}]})", true},
      {R"(["a","a@gw.test","A",3])", true},
      {R"({"account":"a","house":-1})", false},
      {R"({"account":"a","house":1.5})", false},
      {R"({"account":"a","house":18446744073709551616})", false},
      {R"({"account":"a","email":7})", false},
      {R"({"email":"a@gw.test"})", false},
      {R"({"account":"a","account":"b"})", false},
      {R"({"account":"a"}x)", false},
      {R"(["a","a@gw.test","A",3,4])", false},
      {R"("a")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.script(kMePath, answer(200, c.body));
    auto result = me(gw, token);
    EXPECT_EQ(bool(result), c.reads);
    if (!result) {
      EXPECT_EQ(result.error(), not_json());
    }
  }
  fake.clear_script(kMePath);

  fake.end_sessions("ana");
  EXPECT_EQ(me(gw, token).error(), GatewayError::session_refused());
  check_common_errors(kMePath, [&](const Gateway& g) { return me(g, token); });
}

TEST_F(EndpointTest, EveryFaultOfTheLocalGatewayHasItsKind) {
  namespace answers = fakegateway::answers;
  const std::string good = R"({"account":"ana","house":2})";
  const Gateway impatient = client(std::chrono::milliseconds(150));
  struct Case {
    testserver::Script script;
    std::optional<GatewayError> error;
  };
  const Case cases[] = {
      {answers::ok(good), std::nullopt},
      {answers::unknown_key(good), std::nullopt},
      {answers::unknown_key("{}"), not_json()},
      {answers::repeated_key(good, "account"), not_json()},
      {answers::repeated_key(good, "house"), not_json()},
      {answers::not_json(), not_json()},
      {answers::session_refused(), GatewayError::session_refused()},
      {answers::forbidden("needs_email", {{"test", true}}),
       GatewayError::needs_email({{"test", true}})},
      {answers::forbidden("no_access", {{"dev", false}}),
       GatewayError::no_access({{"dev", false}})},
      {answers::rate_limited(30), GatewayError::rate_limited(30)},
      {answers::rate_limited_without_retry_after(), GatewayError::rate_limited(60)},
      {answers::busy_429(), GatewayError::busy()},
      {answers::unavailable_503(), GatewayError::busy()},
      {answers::status(500), GatewayError::status(500)},
      {answers::redirect(fake.address() + "/api/me"), GatewayError::status(302)},
      {answers::oversize(), GatewayError::unreachable("")},
      {answers::stall(), GatewayError::unreachable("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.body.substr(0, 80));
    fake.script(kMePath, c.script);
    auto who = me(c.script.stall_before_head.count() ? impatient : gw, token);
    if (!c.error) {
      ASSERT_TRUE(who) << who.error().message();
      EXPECT_EQ(who->account, "ana");
      continue;
    }
    ASSERT_FALSE(who);
    expect_error(who.error(), *c.error);
  }
}

// ---- sign_in_with_password

TEST_F(EndpointTest, PasswordSignInSendsTrimmedEmailAndExactPassword) {
  auto signed_in = sign_in_with_password(gw, " \tana@gw.test\n", " pass word ");
  ASSERT_TRUE(signed_in) << signed_in.error().message();
  EXPECT_TRUE(fake.session_valid(*signed_in));
  auto seen = fake.last(kPasswordPath);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, R"({"email":"ana@gw.test","password":" pass word "})");
  EXPECT_EQ(seen->header("Authorization"), std::nullopt);

  EXPECT_EQ(sign_in_with_password(gw, "ana@gw.test", "pass word").error(),
            GatewayError::wrong_password());
}

TEST_F(EndpointTest, PasswordSignInMapsItsStatuses) {
  struct Case {
    testserver::Script script;
    std::optional<GatewayError> error;
  };
  const Case cases[] = {
      {answer(400, "{}"), GatewayError::wrong_password()},
      {answer(401, "{}"), GatewayError::wrong_password()},
      {answer(404, "not here"), GatewayError::password_closed()},
      {answer(429, R"({"status":"busy"})"), GatewayError::busy()},
      {answer(429, "{}"), GatewayError::rate_limited(60)},
      {answer(200, R"({"token":""})"), GatewayError::bad_answer("no session in the answer")},
      {answer(200, R"({"token":")" + std::string(4097, 't') + R"("})"),
       GatewayError::bad_answer("no session in the answer")},
      {answer(200, R"({"token":")" + std::string(4096, 't') + R"("})"), std::nullopt},
      {answer(200, R"({"token":"a b\u0000c"})"), std::nullopt},
      {answer(200, R"({"token":null})"), not_json()},
      {answer(200, R"({"tokens":"x"})"), not_json()},
      {answer(200, "token=x"), not_json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.status);
    fake.script(kPasswordPath, c.script);
    auto result = sign_in_with_password(gw, "ana@gw.test", " pass word ");
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result);
    }
  }
  fake.clear_script(kPasswordPath);
  fake.set_password_sign_in(false);
  EXPECT_EQ(sign_in_with_password(gw, "ana@gw.test", " pass word ").error(),
            GatewayError::password_closed());
}

// ---- logout

TEST_F(EndpointTest, LogoutEndsEverySessionOfTheAccount) {
  const std::string other = fake.issue_session("ana");
  ASSERT_TRUE(logout(gw, token));
  EXPECT_FALSE(fake.session_valid(token));
  EXPECT_FALSE(fake.session_valid(other));
  auto seen = fake.last(kLogoutPath);
  EXPECT_EQ(seen->body, "{}");
  EXPECT_EQ(seen->header("Authorization"), "Bearer " + token);
  // The gateway no longer knows the session: signed out all the same.
  EXPECT_TRUE(logout(gw, token));

  fake.script(kLogoutPath, answer(200, "not even json"));
  EXPECT_TRUE(logout(gw, token));
  fake.script(kLogoutPath, answer(500, "{}"));
  EXPECT_EQ(logout(gw, token).error(), GatewayError::status(500));
  check_common_errors(kLogoutPath, [&](const Gateway& g) { return logout(g, token); });
}

// ---- start_pairing and poll_pairing

TEST_F(EndpointTest, PairingIsGrantedAfterPolls) {
  auto started = start_pairing(gw, "Quennith on DESK-7");
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(fake.last(kPairStartPath)->body, R"({"label":"Quennith on DESK-7"})");
  EXPECT_EQ(started->expires_in, 600u);

  for (int i = 0; i < 2; ++i) {
    auto poll = poll_pairing(gw, started->device_code);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->state, PairingState::Pending);
  }
  EXPECT_EQ(fake.last(kPairPollPath)->body, R"({"device_code":")" + started->device_code + R"("})");
  auto granted = poll_pairing(gw, started->device_code);
  ASSERT_TRUE(granted);
  ASSERT_EQ(granted->state, PairingState::Granted);
  EXPECT_TRUE(fake.session_valid(granted->token));
  EXPECT_EQ(poll_pairing(gw, started->device_code)->state, PairingState::Ended);
}

TEST_F(EndpointTest, PairingCodeMustBeLettersAndDigits) {
  struct Case {
    std::string user_code;
    bool accepted;
  };
  const Case cases[] = {
      {"ABCD-1234-efgh-5", true},
      {"a", true},
      {"ABCD-1234-efgh-56", false},
      {"ABCD_1234", false},
      {"", false},
      {"AB CD", false},
      {"\xC3\x84"
       "BC",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_code);
    nlohmann::json body = {{"user_code", c.user_code}, {"device_code", "d"}, {"expires_in", 5}};
    fake.script(kPairStartPath, answer(200, body.dump()));
    auto started = start_pairing(gw, "label");
    if (c.accepted) {
      ASSERT_TRUE(started);
      EXPECT_EQ(started->user_code, c.user_code);
    } else {
      EXPECT_EQ(started.error(),
                GatewayError::bad_answer("the pairing code is not letters and digits"));
    }
  }
  for (const char* body : {R"({"user_code":"A","device_code":"d"})",
                           R"({"user_code":"A","device_code":"d","expires_in":-5})",
                           R"({"user_code":"A","device_code":"d","expires_in":"5"})"}) {
    fake.script(kPairStartPath, answer(200, body));
    EXPECT_EQ(start_pairing(gw, "label").error(), not_json());
  }
  check_common_errors(kPairStartPath, [&](const Gateway& g) { return start_pairing(g, "label"); });
}

TEST_F(EndpointTest, PollReadsOnlyTheStatusUnlessGranted) {
  struct Case {
    std::string body;
    std::optional<PairingState> state;
    std::optional<GatewayError> error;
  };
  const Case cases[] = {
      {R"({"status":"pending","anything":[1]})", PairingState::Pending, std::nullopt},
      {R"({"status":"granted","token":"tok"})", PairingState::Granted, std::nullopt},
      {R"({"status":"expired"})", PairingState::Ended, std::nullopt},
      {R"({"status":"Pending"})", PairingState::Ended, std::nullopt},
      {R"({"status":3})", PairingState::Ended, std::nullopt},
      {R"({"state":"pending"})", PairingState::Ended, std::nullopt},
      {R"(["pending"])", PairingState::Ended, std::nullopt},
      {R"("pending")", PairingState::Ended, std::nullopt},
      {"null", PairingState::Ended, std::nullopt},
      {"pending", std::nullopt, not_json()},
      {R"({"status":"granted"})", std::nullopt, not_json()},
      {R"({"status":"granted","token":7})", std::nullopt, not_json()},
      {R"({"status":"granted","token":""})", std::nullopt,
       GatewayError::bad_answer("no session in the answer")},
      {R"({"status":"pending","status":"granted"})", std::nullopt, not_json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.script(kPairPollPath, answer(200, c.body));
    auto poll = poll_pairing(gw, "device");
    if (c.state) {
      ASSERT_TRUE(poll) << poll.error().message();
      EXPECT_EQ(poll->state, *c.state);
      if (*c.state == PairingState::Granted) {
        EXPECT_EQ(poll->token, "tok");
      }
    } else {
      ASSERT_FALSE(poll);
      EXPECT_EQ(poll.error(), *c.error);
    }
  }
  check_common_errors(kPairPollPath, [&](const Gateway& g) { return poll_pairing(g, "device"); });
}

// ---- request_launch_code

TEST_F(EndpointTest, LaunchCodeForTheChannel) {
  auto code = request_launch_code(gw, "pre-alpha", token);
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_TRUE(code->starts_with("LC-"));
  auto seen = fake.last(kLaunchPath);
  EXPECT_EQ(seen->body, R"({"channel":"pre-alpha"})");
  EXPECT_EQ(seen->header("Authorization"), "Bearer " + token);

  EXPECT_EQ(request_launch_code(gw, "dev", token).error().kind(), GatewayError::Kind::NoAccess);
  fake.end_sessions("ana");
  EXPECT_EQ(request_launch_code(gw, "test", token).error(), GatewayError::session_refused());
}

TEST_F(EndpointTest, LaunchCodeIsChecked) {
  struct Case {
    std::string body;
    std::optional<GatewayError> error;
  };
  const Case cases[] = {
      {R"({"launch_code":")" + std::string(64, 'a') + R"(","channel":"test"})", std::nullopt},
      {R"({"launch_code":"Ab-9","channel":"test","expires":5})", std::nullopt},
      {R"(["Ab-9","test"])", std::nullopt},
      {R"({"launch_code":")" + std::string(65, 'a') + R"(","channel":"test"})",
       GatewayError::bad_answer("the launch code is not letters and digits")},
      {R"({"launch_code":"","channel":"test"})",
       GatewayError::bad_answer("the launch code is not letters and digits")},
      {R"({"launch_code":"a b","channel":"test"})",
       GatewayError::bad_answer("the launch code is not letters and digits")},
      {R"({"launch_code":"a\"; rm","channel":"test"})",
       GatewayError::bad_answer("the launch code is not letters and digits")},
      {R"({"launch_code":"bad code!","channel":"dev"})",
       GatewayError::bad_answer("the code is for another channel")},
      {R"({"launch_code":"abc","channel":"Test"})",
       GatewayError::bad_answer("the code is for another channel")},
      {R"({"launch_code":"abc"})", not_json()},
      {R"({"launch_code":"abc","channel":"test","channel":"test"})", not_json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.script(kLaunchPath, answer(200, c.body));
    auto code = request_launch_code(gw, "test", token);
    if (c.error) {
      ASSERT_FALSE(code);
      EXPECT_EQ(code.error(), *c.error);
    } else {
      EXPECT_TRUE(code) << code.error().message();
    }
  }
  check_common_errors(kLaunchPath,
                      [&](const Gateway& g) { return request_launch_code(g, "test", token); });
}

// ---- pulse

TEST_F(EndpointTest, PulseReadsTheWorld) {
  auto world = pulse(gw);
  ASSERT_TRUE(world) << world.error().message();
  EXPECT_EQ(world->world, "Quennith");
  EXPECT_EQ(world->date.year, 3);
  EXPECT_EQ(world->date.day, 41);
  EXPECT_EQ(world->living_houses, 12u);
  EXPECT_EQ(world->throne, "House Varn");
  EXPECT_EQ(world->status, "running");
  EXPECT_EQ(world->next_maintenance, "2026-12-31T23:30:00Z");
  EXPECT_EQ(fake.last(kPulsePath)->header("Authorization"), std::nullopt);

  const std::string base = R"("world":"W","date":{"year":-2,"day":0},"status":"paused")";
  struct Case {
    std::string body;
    bool reads;
  };
  const Case cases[] = {
      {"{" + base + R"(,"living_houses":4294967295})", true},
      {"{" + base + R"(,"living_houses":0,"throne":null,"latest":null,"next_maintenance":null})",
       true},
      {"{" + base + R"(,"living_houses":1,"weather":"rain"})", true},
      {R"(["W",[1,2],3,null,null,"running",null])", true},
      {"{" + base + R"(,"living_houses":-1})", false},
      {"{" + base + R"(,"living_houses":4294967296})", false},
      {"{" + base + "}", false},
      {R"({"world":"W","date":{"year":1},"living_houses":1,"status":"running"})", false},
      {R"({"world":"W","date":{"year":1.0,"day":1},"living_houses":1,"status":"running"})", false},
      {"{" + base + R"(,"living_houses":1,"status":"running"})", false},
      {"{" + base + R"(,"living_houses":1,"throne":5})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.set_pulse(c.body);
    auto result = pulse(gw);
    EXPECT_EQ(bool(result), c.reads);
    if (!result) {
      EXPECT_EQ(result.error(), not_json());
    }
  }
  fake.set_pulse(
      R"({"world":"W","date":{"year":1,"day":2},"living_houses":3,"status":"s","throne":null})");
  EXPECT_EQ(pulse(gw)->throne, std::nullopt);
  check_common_errors(kPulsePath, [&](const Gateway& g) { return pulse(g); });
}

}  // namespace
}  // namespace gateway
