/*
 * Checks the gate between the page and the program: which messages read_page_call lets through,
 * what it takes out of them, and the exact words of each refusal. The grants come from
 * build_app_context, so the tests hold for the rights the launcher really gives its page. A
 * message passes in steps: it must be a JSON object with a command name, a plugin command must be
 * granted, and its arguments must fit. The address and event name tests cover the two smaller
 * checks that go with it.
 */
#include "shell/page_call.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// Taken from the real context and not written out here, so a grant added or dropped there shows up
// in these tests.
std::vector<PageGrant> grants() {
  return build_app_context({}).grants;
}

TEST(ReadPageCall, ProgramCommandsPassWithTheirArguments) {
  auto call = read_page_call(R"({"cmd":"set_channel","args":{"channel":"test"}})", grants());
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->kind, PageCallKind::Command);
  EXPECT_EQ(call->name, "set_channel");
  EXPECT_EQ(call->args_json, R"({"channel":"test"})");

  // An unknown plain command still passes, and absent arguments become an empty object, so the
  // receiver has JSON to parse either way.
  auto bare = read_page_call(R"({"cmd":"no_such_command"})", grants());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->kind, PageCallKind::Command) << "the program decides what it knows";
  EXPECT_EQ(bare->args_json, "{}");
}

TEST(ReadPageCall, OnlyTheFourGrantedEventOperationsPass) {
  struct Case {
    const char* message;
    PageCallKind kind;
    const char* name;
  };
  for (const auto& c : {
           Case{R"({"cmd":"plugin:event|listen","args":{"event":"view","target":"main"}})",
                PageCallKind::Listen, "view"},
           Case{R"({"cmd":"plugin:event|unlisten","args":{"event":"view","id":3}})",
                PageCallKind::Unlisten, "view"},
           Case{R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"a":[1]}}})",
                PageCallKind::Emit, "ping"},
           Case{R"({"cmd":"plugin:event|emit_to","args":{"target":"main","event":"ping"}})",
                PageCallKind::EmitTo, "ping"},
       }) {
    auto call = read_page_call(c.message, grants());
    // ASSERT and not EXPECT, since the lines below read through `call`.
    ASSERT_TRUE(call) << c.message << ": " << call.error();
    EXPECT_EQ(call->kind, c.kind) << c.message;
    EXPECT_EQ(call->name, c.name) << c.message;
  }
  auto emit = read_page_call(
      R"({"cmd":"plugin:event|emit","args":{"event":"p","payload":{"a":[1]}}})", grants());
  EXPECT_EQ(emit->payload_json, R"({"a":[1]})");
  // An emit without a payload carries the JSON text null, not an empty string.
  EXPECT_EQ(
      read_page_call(R"({"cmd":"plugin:event|emit","args":{"event":"p"}})", grants())->payload_json,
      "null");
}

// Each case breaks one rule. `echo` would pass as a plain command, but its arguments are a list;
// `listen_all` shares its beginning with a granted name and is still refused, so grants match
// whole names.
TEST(ReadPageCall, RefusesEverythingElse) {
  struct Case {
    const char* message;
    const char* error;
  };
  for (const auto& c : {
           Case{R"({"cmd":"plugin:window|minimize"})",
                "plugin:window|minimize not allowed: the page holds no grant for it"},
           Case{R"({"cmd":"plugin:event|listen_all","args":{"event":"view"}})",
                "plugin:event|listen_all not allowed: the page holds no grant for it"},
           Case{R"({"cmd":"plugin:event|listen","args":{"event":"a b"}})",
                "plugin:event|listen: invalid event name `a b`"},
           Case{R"({"cmd":"plugin:event|listen","args":{}})",
                "plugin:event|listen: the event name is missing"},
           Case{R"({"cmd":"plugin:event|emit_to","args":{"event":"x"}})",
                "plugin:event|emit_to: the target is missing"},
           Case{R"({"cmd":"echo","args":[1,2]})",
                "invalid args for command `echo`: not a JSON object"},
           Case{R"({"cmd":5})", "the call names no command"},
           Case{R"([1])", "the call is not a JSON object"},
           Case{"not json", "the call is not a JSON object"},
       }) {
    auto call = read_page_call(c.message, grants());
    ASSERT_FALSE(call) << c.message;
    EXPECT_EQ(call.error(), c.error);
  }
  // Without the grants even listening is refused.
  EXPECT_FALSE(read_page_call(R"({"cmd":"plugin:event|listen","args":{"event":"view"}})", {}));
}

TEST(PageAddress, OnlyTheOwnOriginCounts) {
  // A path, a query or a fragment may follow the origin, and the bare origin counts too.
  for (const char* uri :
       {"app://main", "app://main/", "app://main/index.html", "app://main/x?y#z"}) {
    EXPECT_TRUE(is_own_page_address(uri)) << uri;
  }
  // These look alike without being the same origin: a host that merely begins with `main`, `main`
  // as the user part before an @, and the own address inside the path of another scheme.
  for (const char* uri :
       {"", "app://mainx/", "app://main.evil/", "app://main@evil/", "https://example.com/",
        "app://other/index.html", "data:text/html,x", "about:blank", "file:///app://main/"}) {
    EXPECT_FALSE(is_own_page_address(uri)) << uri;
  }
}

TEST(EventNames, StayData) {
  for (const char* name : {"view", "update", "a-b/c:d_e", "X9"})
    EXPECT_TRUE(is_valid_event_name(name));
  // Refused are the empty name, blanks, quotes, semicolons, line breaks and a letter outside
  // ASCII, here the two UTF-8 bytes of an accented e.
  for (const char* name : {"", "a b", "a\"b", "a;b", "\xC3\xA9", "a\nb"}) {
    EXPECT_FALSE(is_valid_event_name(name)) << name;
  }
}

}  // namespace
}  // namespace shell
