// The page's records as the page reads them: exact bytes, member order,
// nulls and number forms.

#include "launcher/page/payloads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/page/views.h"
#include "view_states_print.h"
#include "wording/table.h"
#include "wording/wording.h"

namespace launcher {
namespace {

// One row of the writer test. `json` is filled by the real writer while the table is being built,
// so all the writers have run before the first comparison, and `name` is there to tell the rows
// apart in a failure.
struct Case {
  const char* name;
  std::string json;
  std::string expected;
};

TEST(Payloads, EveryRecordIsWrittenCompactlyInItsOrder) {
  const Case cases[] = {
      {"first view",
       view_json(
           View{ViewState::Checking, "Looking…", ViewButton::Wait, ViewAction::None, false, {}}),
       R"({"state":"checking","text":"Looking…","button":"action_wait","action":"none",)"
       R"("can_stop":false,"progress":null})"},
      {"progress 0",
       view_json(View{ViewState::Downloading, "", ViewButton::Wait, ViewAction::None, true, 0.0}),
       R"({"state":"downloading","text":"","button":"action_wait","action":"none",)"
       R"("can_stop":true,"progress":0.0})"},
      {"progress 1",
       view_json(View{ViewState::Verifying, "", ViewButton::Wait, ViewAction::None, false, 1.0}),
       R"({"state":"verifying","text":"","button":"action_wait","action":"none",)"
       R"("can_stop":false,"progress":1.0})"},
      {"progress tiny",
       view_json(
           View{ViewState::Downloading, "", ViewButton::Wait, ViewAction::None, false, 1.5e-6}),
       R"({"state":"downloading","text":"","button":"action_wait","action":"none",)"
       R"("can_stop":false,"progress":1.5e-6})"},
      {"progress not finite",
       view_json(View{ViewState::Downloading, "", ViewButton::Wait, ViewAction::None, false,
                      std::numeric_limits<double>::quiet_NaN()}),
       R"({"state":"downloading","text":"","button":"action_wait","action":"none",)"
       R"("can_stop":false,"progress":null})"},
      {"account without code", account_json(AccountView{}),
       R"({"state":"signed_out","who":"","code":null,"message":""})"},
      {"account with code",
       account_json(AccountView{AccountState::Pairing, "", "ABCD-1234", "Open it"}),
       R"({"state":"pairing","who":"","code":"ABCD-1234","message":"Open it"})"},
      {"world", world_json(WorldView{"Year 3 · day 12", true}),
       R"({"text":"Year 3 · day 12","quiet":true})"},
      {"update", update_json(UpdateView{}),
       R"({"state":"none","text":"","notes":"","can_install":false,"can_schedule":false,)"
       R"("message":"","progress":null})"},
      {"update downloading",
       update_json(UpdateView{UpdateState::Downloading, "t", "n", true, true, "m", 0.5}),
       R"({"state":"downloading","text":"t","notes":"n","can_install":true,"can_schedule":true,)"
       R"("message":"m","progress":0.5})"},
      {"no news", news_json(NewsView{{}, "None yet."}), R"({"items":[],"text":"None yet."})"},
      {"news escapes",
       news_json(NewsView{{NewsItem{"A \"quoted\"\ttab", "", "More…\n", true},
                           NewsItem{"\x01\\", "2025-03-05", "", false}},
                          ""}),
       R"({"items":[{"title":"A \"quoted\"\ttab","date":"","summary":"More…\n","opens":true},)"
       R"({"title":"\u0001\\","date":"2025-03-05","summary":"","opens":false}],"text":""})"},
      {"computer without notice",
       computer_json(
           ComputerView{{PrereqItem{Prerequisite::WebView2, "WebView2", "Installed", true}},
                        std::nullopt,
                        std::nullopt}),
       R"({"items":[{"id":"webview2","name":"WebView2","status":"Installed","present":true}],)"
       R"("notice":null,"notice_id":null})"},
      {"computer with notice", computer_json(ComputerView{{}, "Get it", Prerequisite::VcRuntime}),
       R"({"items":[],"notice":"Get it","notice_id":"vc_runtime"})"},
      {"crash", crash_json(CrashView{}), R"({"state":"none","text":""})"},
      {"choices", choices_json({Choice{0, "No limit"}, Choice{1048576, "1.0 MB/s"}}),
       R"([{"value":0,"label":"No limit"},{"value":1048576,"label":"1.0 MB/s"}])"},
      {"no choices", choices_json({}), "[]"},
  };
  // EXPECT keeps the loop going after a mismatch, so one run shows every row that differs, by its
  // name.
  for (const Case& c : cases) EXPECT_EQ(c.json, c.expected) << c.name;
}

// Pins the view that `checking_view` builds, field by field. Here `can_stop` is false, and
// `progress` is empty rather than 0.0, a difference the page can see: the first is written as
// `null`, the second as a number.
TEST(Payloads, TheFirstViewWaitsWithoutABar) {
  const View view = checking_view();
  EXPECT_EQ(view.state, ViewState::Checking);
  EXPECT_EQ(view.button, ViewButton::Wait);
  EXPECT_EQ(view.action, ViewAction::None);
  EXPECT_FALSE(view.can_stop);
  EXPECT_FALSE(view.progress.has_value());
  EXPECT_EQ(view.text, "Looking for the newest build…");
}

// Every fixed text by the name the page's script reads; a name the
// page does not know leaves its view blank.
template <typename T>
void expect_names(const std::vector<std::pair<T, std::string_view>>& table) {
  // The set lives for one call, so names must be unique within one enum but may recur across
  // enums: `failed` names both an UpdateState and a CrashState, and `signed_out` both a ViewState
  // and an AccountState.
  std::set<std::string_view> seen;
  for (const auto& [value, name] : table) {
    // `page_name` is overloaded on the enum type, so the type of the table's values picks which
    // function is being tested.
    EXPECT_EQ(page_name(value), name);
    // `insert(...).second` is false when the name is already in the set. If two values both gave
    // `ready`, the second insert would fail here, even if the table itself repeated the mistake.
    EXPECT_TRUE(seen.insert(page_name(value)).second) << name << " names two values";
  }
}

// Shared by the name test and the wording test, so both walk the same buttons. A new ViewButton
// value needs a row here before either test looks at it, because the tests follow this list and
// not the enum.
std::vector<std::pair<ViewButton, std::string_view>> button_names() {
  return {{ViewButton::Wait, "action_wait"},
          {ViewButton::SignIn, "action_sign_in"},
          {ViewButton::Apply, "action_apply"},
          {ViewButton::Retry, "action_retry"},
          {ViewButton::Install, "action_install"},
          {ViewButton::Play, "action_play"},
          {ViewButton::Update, "action_update"},
          {ViewButton::Repair, "action_repair"},
          {ViewButton::UpdateLauncher, "action_update_launcher"},
          {ViewButton::Playing, "action_playing"}};
}

// Each table is written out by hand, as the page spells the names, so that renaming a value in the
// core shows up here. A value left out of its table goes unchecked.
TEST(Payloads, EveryFixedTextHasThePagesName) {
  // The enum is given explicitly because a braced list alone does not let the compiler deduce `T`.
  expect_names<ViewState>({{ViewState::Checking, "checking"},
                           {ViewState::SignedOut, "signed_out"},
                           {ViewState::NoAccess, "no_access"},
                           {ViewState::NeedsEmail, "needs_email"},
                           {ViewState::NeedsInstall, "needs_install"},
                           {ViewState::Ready, "ready"},
                           {ViewState::NeedsUpdate, "needs_update"},
                           {ViewState::Offline, "offline"},
                           {ViewState::LauncherOld, "launcher_old"},
                           {ViewState::LauncherUpdate, "launcher_update"},
                           {ViewState::Error, "error"},
                           {ViewState::Cancelled, "cancelled"},
                           {ViewState::Preparing, "preparing"},
                           {ViewState::Downloading, "downloading"},
                           {ViewState::Verifying, "verifying"},
                           {ViewState::Switching, "switching"},
                           {ViewState::Starting, "starting"},
                           {ViewState::Playing, "playing"},
                           {ViewState::Stopping, "stopping"}});
  // No template argument is needed here: the returned vector already has its type.
  expect_names(button_names());
  // Actions have their own spelling, apart from the buttons: `ViewAction::SignIn` is `signin`,
  // while the button that goes with signing in is `action_sign_in`.
  expect_names<ViewAction>({{ViewAction::None, "none"},
                            {ViewAction::SignIn, "signin"},
                            {ViewAction::Check, "check"},
                            {ViewAction::Apply, "apply"},
                            {ViewAction::Play, "play"},
                            {ViewAction::Repair, "repair"},
                            {ViewAction::ApplyPlace, "apply_place"},
                            {ViewAction::UpdateLauncher, "update_launcher"}});
  expect_names<AccountState>({{AccountState::SignedOut, "signed_out"},
                              {AccountState::SigningIn, "signing_in"},
                              {AccountState::Pairing, "pairing"},
                              {AccountState::SignedIn, "signed_in"},
                              {AccountState::NoGateway, "no_gateway"},
                              {AccountState::SigningOut, "signing_out"}});
  expect_names<UpdateState>({{UpdateState::None, "none"},
                             {UpdateState::Downloading, "downloading"},
                             {UpdateState::Ready, "ready"},
                             {UpdateState::Scheduled, "scheduled"},
                             {UpdateState::Ignored, "ignored"},
                             {UpdateState::Failed, "failed"}});
  expect_names<CrashState>({{CrashState::None, "none"},
                            {CrashState::Offer, "offer"},
                            {CrashState::Sending, "sending"},
                            {CrashState::Sent, "sent"},
                            {CrashState::Failed, "failed"}});
  // These names are also read in the other direction, by `prerequisite_named`, so a change here
  // has to hold for both functions.
  expect_names<Prerequisite>(
      {{Prerequisite::WebView2, "webview2"}, {Prerequisite::VcRuntime, "vc_runtime"}});
}

// The page shows the button's wording text: a name the table lacks would
// show as the bare key.
TEST(Payloads, EveryButtonIsAWordingKey) {
  // The wording table is held by reference for the loop and looked up by key. The texts themselves
  // are not compared, so rewording a button does not break this test.
  const wording::WordingTable& words = wording::table();
  for (const auto& [button, name] : button_names()) {
    // The key looked up is what `page_name` returns now, and the name from the list serves for the
    // message alone. The two are held equal by the name test above.
    EXPECT_TRUE(words.contains(page_name(button))) << name;
  }
}

// The lookup turns text back into a Prerequisite, and for anything but an exact name it must give
// no value rather than a nearest match or a default.
TEST(Payloads, ARuntimeIsFoundOnlyByItsExactName) {
  EXPECT_EQ(prerequisite_named("webview2"), Prerequisite::WebView2);
  EXPECT_EQ(prerequisite_named("vc_runtime"), Prerequisite::VcRuntime);
  // The near misses are an empty name, another letter case, a trailing space and a name cut short
  // (`webview` for `webview2`). `none` is a real name in other enums of the page, but not in this
  // one.
  for (const std::string_view other : {"", "VC_RUNTIME", "vc_runtime ", "webview", "none"}) {
    EXPECT_EQ(prerequisite_named(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace launcher
