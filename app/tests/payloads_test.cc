// The page's records as the page reads them: exact bytes, member order,
// nulls and number forms.

#include "launcher/payloads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace launcher {
namespace {

struct Case {
  const char* name;
  std::string json;
  std::string expected;
};

TEST(Payloads, EveryRecordIsWrittenCompactlyInItsOrder) {
  const Case cases[] = {
      {"first view", view_json(View{"checking", "Looking…", "action_wait", "none", false, {}}),
       R"({"state":"checking","text":"Looking…","button":"action_wait","action":"none",)"
       R"("can_stop":false,"progress":null})"},
      {"progress 0", view_json(View{"downloading", "", "action_wait", "none", true, 0.0}),
       R"({"state":"downloading","text":"","button":"action_wait","action":"none",)"
       R"("can_stop":true,"progress":0.0})"},
      {"progress 1", view_json(View{"verifying", "", "action_wait", "none", false, 1.0}),
       R"({"state":"verifying","text":"","button":"action_wait","action":"none",)"
       R"("can_stop":false,"progress":1.0})"},
      {"progress tiny", view_json(View{"s", "", "b", "a", false, 1.5e-6}),
       R"({"state":"s","text":"","button":"b","action":"a","can_stop":false,"progress":1.5e-6})"},
      {"progress not finite",
       view_json(View{"s", "", "b", "a", false, std::numeric_limits<double>::quiet_NaN()}),
       R"({"state":"s","text":"","button":"b","action":"a","can_stop":false,"progress":null})"},
      {"account without code", account_json(AccountView{}),
       R"({"state":"signed_out","who":"","code":null,"message":""})"},
      {"account with code", account_json(AccountView{"pairing", "", "ABCD-1234", "Open it"}),
       R"({"state":"pairing","who":"","code":"ABCD-1234","message":"Open it"})"},
      {"world", world_json(WorldView{"Year 3 · day 12", true}),
       R"({"text":"Year 3 · day 12","quiet":true})"},
      {"update", update_json(UpdateView{}),
       R"({"state":"none","text":"","notes":"","can_install":false,"can_schedule":false,)"
       R"("message":"","progress":null})"},
      {"update downloading", update_json(UpdateView{"downloading", "t", "n", true, true, "m", 0.5}),
       R"({"state":"downloading","text":"t","notes":"n","can_install":true,"can_schedule":true,)"
       R"("message":"m","progress":0.5})"},
      {"no news", news_json({}), R"({"items":[]})"},
      {"news escapes",
       news_json({NewsItem{"A \"quoted\"\ttab", "", "More…\n", true},
                  NewsItem{"\x01\\", "2025-03-05", "", false}}),
       R"({"items":[{"title":"A \"quoted\"\ttab","date":"","summary":"More…\n","opens":true},)"
       R"({"title":"\u0001\\","date":"2025-03-05","summary":"","opens":false}]})"},
      {"computer without notice",
       computer_json(ComputerView{
           {PrereqItem{"webview2", "WebView2", "Installed", true}}, std::nullopt, std::nullopt}),
       R"({"items":[{"id":"webview2","name":"WebView2","status":"Installed","present":true}],)"
       R"("notice":null,"notice_id":null})"},
      {"computer with notice", computer_json(ComputerView{{}, "Get it", "vc_runtime"}),
       R"({"items":[],"notice":"Get it","notice_id":"vc_runtime"})"},
      {"crash", crash_json(CrashView{}), R"({"state":"none","text":""})"},
      {"choices", choices_json({Choice{0, "No limit"}, Choice{1048576, "1.0 MB/s"}}),
       R"([{"value":0,"label":"No limit"},{"value":1048576,"label":"1.0 MB/s"}])"},
      {"no choices", choices_json({}), "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.json, c.expected) << c.name;
}

TEST(Payloads, TheFirstViewWaitsWithoutABar) {
  const View view = checking_view();
  EXPECT_EQ(view.state, "checking");
  EXPECT_EQ(view.button, "action_wait");
  EXPECT_EQ(view.action, "none");
  EXPECT_FALSE(view.can_stop);
  EXPECT_FALSE(view.progress.has_value());
  EXPECT_EQ(view.text, "Looking for the newest build…");
}

}  // namespace
}  // namespace launcher
