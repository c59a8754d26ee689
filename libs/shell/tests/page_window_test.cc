// The launcher's page in a real WebKitGTK window under Xvfb, driven through
// WebKitWebDriver, against the page test host: the host answers the page's
// queries with fixed records, emits the core's events with the payloads a
// test gives, and tells which commands the page sent. Every state the page
// draws is checked the way a player meets it: what shows, what it says,
// what a click sends.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "private_desktop.h"
#include "webdriver.h"
#include "wording/wording.h"

namespace {

using webdriver::json;

// Shared by the whole program. It starts as null, and SetUpTestSuite refuses to go on while it is
// null or its driver is not running.
webdriver::Driver* driver = nullptr;

// Registered while the program's globals are set up, which is before GoogleTest runs its
// environments. GoogleTest owns the object from then on; the constant is there only so that the
// call can be made at namespace scope.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new webdriver::DesktopEnvironment(driver));

// Resolves once the page has made its last start-up query (the version
// line) and attached its controls (the big button is no longer "Please
// wait").
constexpr const char* kWaitForStart = R"(
  const done = arguments[arguments.length - 1];
  const check = () => {
    const about = document.getElementById("home-about");
    const play = document.getElementById("play");
    if (about && about.textContent && play && !play.disabled) done(true);
    else requestAnimationFrame(check);
  };
  check();)";

// Emits the events of arguments[0] ([[name, payload JSON], ...]) from a
// worker thread of the host, followed by a marker; the host emits them in
// order, so once the marker arrives the page has drawn every one.
constexpr const char* kEmit = R"(
  const done = arguments[arguments.length - 1];
  const events = arguments[0];
  (async () => {
    let heard;
    const marker = new Promise((resolve) => { heard = resolve; });
    const stop = await quennith.event.listen("drawn", () => heard());
    await quennith.core.invoke("emit_in_order", {events: [...events, ["drawn", "null"]]});
    await marker;
    await stop();
    done(true);
  })().catch((e) => done(String(e)));)";

// The driver hands an asynchronous script its callback as the last argument. A refused command is
// wrapped as `error` and a kept one as `ok`, so a test can tell the two apart and a rejection does
// not leave the script waiting for its time limit.
constexpr const char* kInvoke = R"(
  const done = arguments[arguments.length - 1];
  quennith.core.invoke(arguments[0], arguments[1]).then(
      (value) => done({ok: value}), (error) => done({error: error}));)";

// Resolves after two frames, once the page has handled what a click or a
// key started (its awaited replies included) and drawn it.
constexpr const char* kSettle = R"(
  const done = arguments[arguments.length - 1];
  quennith.core.invoke("echo").then(() => quennith.core.invoke("echo")).then(
      () => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));)";

// The argument list of a script with one argument. A braced single json
// would be taken as that json itself, not as a list holding it.
json one_argument(json value) {
  json args = json::array();
  args.push_back(std::move(value));
  return args;
}

// The fixture behind every test here. One browser session serves the whole suite, and SetUp brings
// page, window and host back to their start before each test. A test then goes round in the same
// way: emit() plays the core, click() and type() play the player, look() reads what the page
// shows, and calls() tells what the page sent. The helpers are static because the session is, and
// because SetUpTestSuite runs without an object.
class Page : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The check comes first because the session is built from `*driver`. When it fails, no test of
    // the suite can do anything useful.
    ASSERT_TRUE(driver && driver->running()) << "WebKitWebDriver did not start";
    session = new webdriver::Session(*driver, QN_SHELLHOST, {"--automation"});
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  // Every test starts from a fresh load of the page on the host's fixed
  // records, at the window's first size.
  void SetUp() override {
    ASSERT_TRUE(session->open()) << session->error();
    session->post("/window/rect", {{"width", 1180}, {"height", 720}});
    // Prepared replies go before the reload, since the page sends its queries while it starts: a
    // reply left by the test before would otherwise be drawn into the fresh page.
    ASSERT_EQ(invoke("forget_replies"), (json{{"ok", nullptr}}));
    ASSERT_TRUE(session->post("/refresh").ok());
    ASSERT_EQ(session->execute_async(kWaitForStart), true);
    // Throws away what the page sent while starting, so that a test's first look holds the test's
    // own commands.
    calls();
  }

  // The payload travels as JSON text inside the event list, which is why it is dumped here and not
  // nested. The call returns after the page has heard the marker that follows the event, so look()
  // may come straight after it. Replies that the page itself asks for in answer to the event may
  // still be under way; a test that needs those calls settle().
  static void emit(const std::string& event, const json& payload) {
    json events = json::array();
    events.push_back(json::array({event, payload.dump()}));
    ASSERT_EQ(session->execute_async(kEmit, one_argument(std::move(events))), true);
  }
  // Returns {"ok": value} or {"error": error}, so callers pick the part they expect. The command
  // goes out through the page's own bridge, the same way as the page's commands do.
  static json invoke(const std::string& command, const json& args = json::object()) {
    return session->execute_async(kInvoke, {command, args});
  }
  // The page's commands since the last look, as [{cmd, args}], without the
  // queries a test does not look for.
  static json calls() {
    // Each look empties the host's list, so two looks in a row do not show a command twice. Tests
    // use this both to read the list and to drop what they do not care about. The order of the
    // commands is kept.
    json all = invoke("calls")["ok"];
    json kept = json::array();
    for (const json& call : all) {
      // The page reads its settings anew on several occasions. Leaving the query out lets a test
      // compare the whole list for equality without counting those reads.
      if (call["cmd"] != "settings") kept.push_back(call);
    }
    return kept;
  }
  // Sets the answer the host gives to `command` from now on, in place of its fixed one. It stays
  // for later queries too, until another reply replaces it or `forget_replies` drops them all. The
  // page sees it at its next query, so it has to be set before the step that makes the page ask.
  static void reply_with(const std::string& command, const json& value) {
    invoke("reply_with", {{"command", command}, {"json", value.dump()}});
  }
  // Like reply_with, but the command is refused with `error` as the text the page receives.
  static void fail_with(const std::string& command, const std::string& error) {
    invoke("reply_with", {{"command", command}, {"error", error}});
  }
  // Needed after anything that makes the page send a command and wait for the answer. One call
  // covers one such round; where the page asks again after the first answer, the tests call it
  // twice.
  static void settle() { ASSERT_EQ(session->execute_async(kSettle), true); }

  // The driver answers with an object of one entry whose key is a long fixed name, so the handle
  // is taken as the first value whatever its key. An empty string means that no element has this
  // id.
  static std::string element(const std::string& id) {
    auto found = session->post("/element", {{"using", "css selector"}, {"value", "#" + id}});
    if (!found.ok() || !found.value.is_object() || found.value.empty()) return "";
    return found.value.begin().value().get<std::string>();
  }
  // A real click through the driver, as a player's.
  static void click(const std::string& id) {
    const std::string handle = element(id);
    ASSERT_FALSE(handle.empty()) << id;
    auto clicked = session->post("/element/" + handle + "/click");
    ASSERT_TRUE(clicked.ok()) << id << ": " << clicked.value.dump();
    // Settles here, so a test can look at the page or at calls() right after a click. The driver
    // refuses to click what is not displayed, so a successful click also shows that the control
    // was there for the player.
    settle();
  }
  static void type(const std::string& id, const std::string& text) {
    const std::string handle = element(id);
    ASSERT_FALSE(handle.empty()) << id;
    // Sends key presses to the field, adding to what it holds. It does not settle: a text that
    // ends in a key with an effect, such as Enter, needs a settle() from the caller.
    ASSERT_TRUE(session->post("/element/" + handle + "/value", {{"text", text}}).ok()) << id;
  }
  static void press_escape() {
    session->press_key(webdriver::Session::kEscape);
    settle();
  }
  // What the page shows of the elements named: hidden (by attribute or
  // by display), text and classes.
  static json look(const std::vector<std::string>& ids) {
    // `shown` judges the element itself and not its parents, so an element inside a hidden panel
    // can still read as shown; tests name the panel when that matters. `className` of an SVG
    // element is an object, and its text is in `baseVal`. Elements without a `disabled` property
    // read as false. An id that is not on the page makes the script fail.
    return session->execute(R"(
      const out = {};
      for (const id of arguments[0]) {
        const e = document.getElementById(id);
        out[id] = {
          shown: !e.hidden && getComputedStyle(e).display !== "none",
          text: e.textContent,
          classes: e.className.baseVal !== undefined ? e.className.baseVal : e.className,
          disabled: e.disabled === true,
        };
      }
      return out;)",
                            one_argument(ids));
  }
  static void screenshot(const std::string& name) {
    // Pictures are kept for people to look at. Nothing compares them, and only a failure to save
    // one fails the test.
    ASSERT_TRUE(session->save_screenshot(std::filesystem::path(QN_ARTIFACT_DIR) / (name + ".png")));
  }

  static webdriver::Session* session;
};

// Null outside the suite's run: created in SetUpTestSuite, deleted in TearDownTestSuite.
webdriver::Session* Page::session = nullptr;

// A view as the core sends it. The text is made from the state, so a test can tell which view is
// drawn. The button's wording stays the same for each action, which shows that the page takes the
// label from `button` and not from `action`. `progress` is a part of 1, or null when there is
// nothing to measure.
json view(const std::string& state, const std::string& action, const json& progress,
          bool can_stop = false) {
  return {{"state", state},   {"text", "status of " + state}, {"button", "action_install"},
          {"action", action}, {"can_stop", can_stop},         {"progress", progress}};
}

TEST_F(Page, TheBigButtonAndBarFollowTheView) {
  // Null and 0.0 differ: null hides the track and empties the label, while 0.0 is work that has
  // just begun, with a visible track and 0%. The bar has one decimal and the label whole percents
  // cut downwards, so 0.12345 gives 12.3% and 12%. At 0.9999 the bar already rounds to 100% while
  // the label stays at 99%, so the label says 100% only at the end.
  struct Case {
    json progress;
    const char* bar;
    const char* percent;
    bool track;
  };
  // 0.29, 0.57 and 0.58 times 100 fall just below their whole numbers in
  // binary arithmetic; the label still reads what the bar shows.
  for (const Case& c : {Case{nullptr, "0%", "", false}, Case{0.0, "0%", "0%", true},
                        Case{0.12345, "12.3%", "12%", true}, Case{0.29, "29%", "29%", true},
                        Case{0.57, "57%", "57%", true}, Case{0.58, "58%", "58%", true},
                        Case{0.9999, "100%", "99%", true}, Case{1.0, "100%", "100%", true}}) {
    SCOPED_TRACE(c.progress.dump());
    emit("view", view("downloading", "apply", c.progress, true));
    json page = session->execute(R"(
      return {bar: document.getElementById("bar").style.width,
              percent: document.getElementById("percent").textContent,
              track: document.getElementById("track").classList.contains("on"),
              visible: getComputedStyle(document.getElementById("track")).visibility};)");
    EXPECT_EQ(page["bar"], c.bar);
    EXPECT_EQ(page["percent"], c.percent);
    EXPECT_EQ(page["track"], c.track);
    // The class alone would not prove that the style sheet acts on it, so the computed visibility
    // is read as well.
    EXPECT_EQ(page["visible"], c.track ? "visible" : "hidden");
  }
  // The view on the page is now the last of the cases, with action `apply` and stopping allowed.
  json shown = look({"play", "stop", "repair", "rollback", "status", "status-text"});
  EXPECT_EQ(shown["play"]["text"], wording::text("action_install"));
  EXPECT_EQ(shown["play"]["disabled"], false);
  EXPECT_EQ(shown["stop"]["shown"], true);
  EXPECT_EQ(shown["status-text"]["text"], "status of downloading");

  // "none" disables the big button with repair and rollback; stop follows
  // can_stop alone; an error turns the status red.
  emit("view", view("error", "none", nullptr, false));
  shown = look({"play", "stop", "repair", "rollback", "status"});
  EXPECT_EQ(shown["play"]["disabled"], true);
  EXPECT_EQ(shown["repair"]["disabled"], true);
  EXPECT_EQ(shown["rollback"]["disabled"], true);
  EXPECT_EQ(shown["stop"]["shown"], false);
  EXPECT_EQ(shown["status"]["classes"], "status block error");

  emit("view", view("ready", "play", nullptr, false));
  click("play");
  // The big button sends one command, `primary`, without saying which action it stood for. This
  // look also empties the list, so the next one holds the stop alone.
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"primary","args":{}}])"));
  emit("view", view("downloading", "apply", 0.25, true));
  click("stop");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"stop","args":{}}])"));
}

// A whole screen filled with plausible texts, mainly for its picture. The one check is that the
// bar comes to rest at 34% of its track, within a pixel; the script polls once per frame until
// then, and a bar that never gets there fails the test when the script runs out of time.
TEST_F(Page, InstallingScreen) {
  emit("account", {{"state", "signed_in"},
                   {"who", wording::text_with("account_signed_in_as", {{"name", "Aldric"}})},
                   {"code", nullptr},
                   {"message", ""}});
  emit("view", {{"state", "downloading"},
                {"text", wording::text_with("state_downloading_rate", {{"done", "412 MB"},
                                                                       {"total", "1.2 GB"},
                                                                       {"rate", "9.8 MB/s"},
                                                                       {"eta", "2 min"}})},
                {"button", "action_install"},
                {"action", "none"},
                {"can_stop", true},
                {"progress", 0.34}});
  // The bar eases to its width; the picture shows where it comes to rest.
  EXPECT_EQ(session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    const check = () => {
      const bar = document.getElementById("bar").getBoundingClientRect().width;
      const track = document.getElementById("track").getBoundingClientRect().width;
      if (track > 0 && Math.abs(bar - 0.34 * track) < 1) done(true);
      else requestAnimationFrame(check);
    };
    check();)"),
            true);
  screenshot("page-installing");
}

// The second whole screen: signed in, ready to play, with a line about the world and two news
// items. Both items open something, so both titles are drawn as links in the picture.
TEST_F(Page, SignedInAndReadyScreen) {
  emit("account", {{"state", "signed_in"},
                   {"who", wording::text_with("account_signed_in_as", {{"name", "Aldric"}})},
                   {"code", nullptr},
                   {"message", ""}});
  emit("view", {{"state", "ready"},
                {"text", wording::text_with("state_ready", {{"version", "0.4.2"}})},
                {"button", "action_play"},
                {"action", "play"},
                {"can_stop", false},
                {"progress", nullptr}});
  emit("world", {{"text", "Year 3, day 41 \u00b7 12 houses \u00b7 the Throne: House Varn"},
                 {"quiet", false}});
  emit("news", {{"items", json::array({{{"title", "The river ford has fallen"},
                                        {"date", "3 Dec 2026"},
                                        {"summary", "House Varn holds the crossing."},
                                        {"opens", true}},
                                       {{"title", "Maintenance on the 31st"},
                                        {"date", "1 Dec 2026"},
                                        {"summary", "The world pauses for an hour at 23:30 UTC."},
                                        {"opens", true}}})},
                {"text", ""}});
  // Checked before the picture is taken, so a picture without its news does not pass unnoticed.
  EXPECT_EQ(look({"play", "news"})["news"]["shown"], true);
  screenshot("page-signed-in-ready");
}

// An account event. Only the signed-in state carries a name, and only a caller that passes one has
// a code, so each test states just what differs.
json account(const std::string& state, const std::string& message, const json& code = nullptr) {
  return {{"state", state},
          {"who", state == "signed_in" ? "Signed in as Aldric" : ""},
          {"code", code},
          {"message", message}};
}

// Three panels share the middle of the page: sign-in, pairing and the hero. The test walks through
// the states and checks that the one that belongs to each shows and the others do not. All states
// are sent to the same page one after another, so what a state fails to clear from the one before
// it is caught too.
TEST_F(Page, EachAccountStateShowsItsControls) {
  const std::vector<std::string> ids = {"account-strip", "sign-out", "account-msg", "signin",
                                        "pairing",       "hero",     "signin-msg",  "email",
                                        "signin-submit", "pair-code"};
  emit("account", account("signed_out", "That email address and password do not match."));
  json shown = look(ids);
  EXPECT_EQ(shown["signin"]["shown"], true);
  EXPECT_EQ(shown["hero"]["shown"], false);
  EXPECT_EQ(shown["account-strip"]["shown"], false);
  // The same line is red for a refusal and neutral for progress. Here it carries a refusal; in
  // `signing_in` below, the class is plain `msg`.
  EXPECT_EQ(shown["signin-msg"]["classes"], "msg bad");
  EXPECT_EQ(shown["signin-msg"]["text"], "That email address and password do not match.");
  EXPECT_EQ(shown["email"]["disabled"], false);
  screenshot("page-signed-out");

  emit("account", account("signing_in", wording::text("signin_working")));
  shown = look(ids);
  EXPECT_EQ(shown["signin"]["shown"], true);
  EXPECT_EQ(shown["signin-msg"]["classes"], "msg");
  // The fields lock while the sign-in runs, so it cannot be sent twice or changed on its way.
  EXPECT_EQ(shown["email"]["disabled"], true);
  EXPECT_EQ(shown["signin-submit"]["disabled"], true);

  emit("account", account("pairing", "", "QN-4821"));
  shown = look(ids);
  EXPECT_EQ(shown["signin"]["shown"], false);
  EXPECT_EQ(shown["pairing"]["shown"], true);
  EXPECT_EQ(shown["hero"]["shown"], false);
  EXPECT_EQ(shown["pair-code"]["text"], "QN-4821");
  // The clicks change nothing on the host's side, so the pairing panel is still there for the
  // second one. Both commands are then compared in one look, in the order pressed.
  click("pair-open");
  click("pair-cancel");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"reopen_browser","args":{}},
                                     {"cmd":"cancel_sign_in","args":{}}])"));

  // Signed in and with a message at once: a sign-out everywhere that failed leaves the player
  // signed in, and the message belongs beside the account strip, not in the hidden sign-in panel.
  emit("account", account("signed_in", wording::text("err_sign_out_everywhere")));
  shown = look(ids);
  EXPECT_EQ(shown["account-strip"]["shown"], true);
  EXPECT_EQ(shown["sign-out"]["shown"], true);
  EXPECT_EQ(shown["account-msg"]["shown"], true);
  EXPECT_EQ(shown["account-msg"]["text"], wording::text("err_sign_out_everywhere"));
  EXPECT_EQ(shown["signin"]["shown"], false);
  EXPECT_EQ(shown["pairing"]["shown"], false);
  EXPECT_EQ(shown["hero"]["shown"], true);
  click("sign-out");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"sign_out","args":{}}])"));

  // Without a gateway there is no account to sign out of, so the strip shows its text but no
  // button. The event carries a message on purpose: the page has to leave it out, and also empty
  // the element and not only hide it.
  emit("account", {{"state", "no_gateway"},
                   {"who", wording::text("account_no_gateway")},
                   {"code", nullptr},
                   {"message", "left over"}});
  shown = look(ids);
  EXPECT_EQ(shown["account-strip"]["shown"], true);
  EXPECT_EQ(shown["sign-out"]["shown"], false);
  EXPECT_EQ(shown["account-msg"]["shown"], false);
  EXPECT_EQ(shown["account-msg"]["text"], "");
}

// The account on its way out: still named, with a note of what is going on. Sent twice below and
// once with a failing store, because the page treats a `signed_out` that follows it differently
// from a plain one.
json signing_out() {
  return {{"state", "signing_out"},
          {"who", "Signed in as Aldric"},
          {"code", nullptr},
          {"message", wording::text("account_signing_out_everywhere")}};
}

// "Sign out everywhere" sends its command and shows what the core tells:
// the account signing out with its note in the neutral colour, then the
// failure beside the account strip, or, signed out from there without a
// notice of its own, that every session has ended, in the sign-in panel's
// neutral colour. The page puts up no note of its own: a press the core
// does not take (no account signed in) leaves nothing behind.
TEST_F(Page, SigningOutEverywhereShowsTheCoresAccountThenHowItEnded) {
  // Starts from the host's own record and changes one field, so the reply still has all the others
  // the page reads. Settings offers to sign out everywhere only to someone signed in, and the
  // click below needs that control to be displayed.
  json settings = json::parse(invoke("settings")["ok"].dump());
  settings["signed_in"] = true;
  reply_with("settings", settings);
  const std::vector<std::string> ids = {"account-strip", "sign-out", "account-msg", "signin",
                                        "signin-msg"};
  emit("account", account("signed_in", ""));

  click("open-settings");
  click("sign-out-everywhere");
  // Pressing the button leaves Settings, so that the player sees the account strip, where the
  // outcome will stand.
  EXPECT_EQ(session->execute("return document.body.className;"), "at-home");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"sign_out_everywhere","args":{}}])"));
  EXPECT_EQ(look(ids)["account-msg"]["shown"], false) << "a note the core did not send";

  emit("account", signing_out());
  json shown = look(ids);
  EXPECT_EQ(shown["account-strip"]["shown"], true);
  // While signing out, the strip keeps the name but takes its button away; the failure below
  // brings the button back.
  EXPECT_EQ(shown["sign-out"]["shown"], false);
  EXPECT_EQ(shown["account-msg"]["shown"], true);
  EXPECT_EQ(shown["account-msg"]["text"], wording::text("account_signing_out_everywhere"));
  EXPECT_EQ(shown["account-msg"]["classes"], "account-msg working");
  screenshot("page-signing-out-everywhere");

  emit("account", account("signed_in", wording::text("err_sign_out_everywhere")));
  shown = look(ids);
  EXPECT_EQ(shown["sign-out"]["shown"], true);
  EXPECT_EQ(shown["account-msg"]["text"], wording::text("err_sign_out_everywhere"));
  EXPECT_EQ(shown["account-msg"]["classes"], "account-msg");

  // The `signed_out` event has no message. The page remembers that `signing_out` came before it
  // and puts up its own words, in the neutral colour since nothing failed.
  emit("account", signing_out());
  emit("account", account("signed_out", ""));
  shown = look(ids);
  EXPECT_EQ(shown["account-msg"]["shown"], false);
  EXPECT_EQ(shown["signin"]["shown"], true);
  EXPECT_EQ(shown["signin-msg"]["text"], wording::text("account_signed_out_everywhere"));
  EXPECT_EQ(shown["signin-msg"]["classes"], "msg");
  screenshot("page-signed-out-everywhere");
  // The word answers that sign-out alone: the next account view has its own.
  emit("account", account("signed_out", ""));
  EXPECT_EQ(look(ids)["signin-msg"]["text"], "");
  // A sign-out here says nothing of other sessions.
  emit("account", account("signed_in", ""));
  emit("account", account("signed_out", ""));
  EXPECT_EQ(look(ids)["signin-msg"]["text"], "");

  // A store that could not forget the session says so in the core's words.
  emit("account", account("signed_in", ""));
  emit("account", signing_out());
  // The core's message wins over the page's own words, and it is red. Saying that all sessions
  // have ended would hide that this computer still keeps one.
  emit("account", account("signed_out", wording::text("err_store_clear")));
  shown = look(ids);
  EXPECT_EQ(shown["signin-msg"]["text"], wording::text("err_store_clear"));
  EXPECT_EQ(shown["signin-msg"]["classes"], "msg bad");
}

// Settings follows the account while it is open: signed out (here, by the
// strip's Sign out), it no longer offers to sign out everywhere.
TEST_F(Page, AnOpenSettingsStopsOfferingSignOutEverywhereOnceSignedOut) {
  json settings = json::parse(invoke("settings")["ok"].dump());
  settings["signed_in"] = true;
  // The prepared reply says signed in, so the row is there when Settings opens; the ASSERT below
  // makes sure the later check for its absence means something.
  reply_with("settings", settings);
  emit("account", account("signed_in", ""));
  click("open-settings");
  ASSERT_EQ(look({"everywhere-row"})["everywhere-row"]["shown"], true);

  click("sign-out");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"sign_out","args":{}}])"));
  // The record changes before the event is sent, so whatever the page reads on hearing the event
  // already says signed out. The other way round, it could read the old record and keep the row.
  settings["signed_in"] = false;
  reply_with("settings", settings);
  emit("account", account("signed_out", ""));
  // emit() returns once the event was heard; the extra wait lets an answer the page asked for on
  // hearing it arrive and be drawn.
  settle();
  // Signing out by the strip does not throw the player out of Settings; only the row inside it
  // goes.
  EXPECT_EQ(session->execute("return document.body.className;"), "in-settings");
  EXPECT_EQ(look({"everywhere-row"})["everywhere-row"]["shown"], false);
  EXPECT_EQ(look({"account-msg"})["account-msg"]["shown"], false);
}

// Covers the three ways in: the button, Enter in the password field, and the browser. The host
// takes each command without changing the account, so the panel stays open and the test can go on
// in it.
TEST_F(Page, SigningInHandsOverThePasswordOnceAndEmptiesItsField) {
  emit("account", account("signed_out", ""));
  type("email", "player@quennith.example");
  type("password", " secret ");
  click("signin-submit");
  // The password goes as typed, blanks included, and leaves its field.
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"sign_in","args":
      {"email":"player@quennith.example","password":" secret "}}])"));
  json fields = session->execute(R"(
    return {email: document.getElementById("email").value,
            password: document.getElementById("password").value};)");
  // The address stays for another try; only the password leaves the page's fields.
  EXPECT_EQ(fields["email"], "player@quennith.example");
  EXPECT_EQ(fields["password"], "");

  // Enter in the password field signs in; in the e-mail field it does not.
  type("email", "\xEE\x80\x87");
  // The typed character is U+E007, which the driver takes as the Enter key. type() does not wait,
  // but the query behind calls() follows the key on the same bridge, and it must find nothing.
  EXPECT_EQ(calls(), json::array());
  // Enter is the last character of the text, so it is pressed in the password field after the
  // word. The field was emptied by the first sign-in, so the password sent is just `again`,
  // without a rest of the earlier one.
  type("password", "again\xEE\x80\x87");
  settle();
  EXPECT_EQ(calls()[0]["args"]["password"], "again");

  click("signin-browser");
  click("create-account");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"sign_in_browser","args":{}},
                                     {"cmd":"create_account","args":{}}])"));
}

TEST_F(Page, TheBigButtonOnSignInLeadsToTheEmailField) {
  emit("account", account("signed_out", ""));
  // The action `signin` is the page's own business: it leads to the sign-in panel and has no
  // command behind it. Opening Settings first shows that the button also brings the player back
  // from there.
  emit("view", {{"state", "signed_out"},
                {"text", wording::text("state_signed_out")},
                {"button", "action_sign_in"},
                {"action", "signin"},
                {"can_stop", false},
                {"progress", nullptr}});
  click("open-settings");
  ASSERT_EQ(session->execute("return document.body.className;"), "in-settings");
  click("play");
  EXPECT_EQ(session->execute("return document.body.className;"), "at-home");
  // The focus is what makes the press useful: the player can type the address at once.
  EXPECT_EQ(session->execute("return document.activeElement.id;"), "email");
  EXPECT_EQ(calls(), json::array()) << "the big button sent a command";
}

// While the browser sign-in shows its code the big button still only
// leads home: the pairing panel's own buttons open the page again or
// cancel, and nothing is sent behind the player's back.
TEST_F(Page, TheBigButtonWhileABrowserSignInWaitsSendsNothing) {
  emit("account", account("pairing", "", "QN-4821"));
  // The view is the same as for someone signed out; only the account event differs. The page
  // therefore has to follow the account to know that the pairing panel, not the e-mail field, is
  // waiting at home.
  emit("view", {{"state", "signed_out"},
                {"text", wording::text("state_signed_out")},
                {"button", "action_sign_in"},
                {"action", "signin"},
                {"can_stop", false},
                {"progress", nullptr}});
  click("open-settings");
  click("play");
  EXPECT_EQ(session->execute("return document.body.className;"), "at-home");
  EXPECT_EQ(look({"pairing"})["pairing"]["shown"], true);
  EXPECT_EQ(calls(), json::array()) << "the big button sent a command";
}

// An update notice. The defaults describe one that only informs: no notes, nothing to press and no
// message. `progress` is null unless a download runs.
json update(const std::string& state, const std::string& text, const json& progress,
            const std::string& notes = "", bool can_install = false, bool can_schedule = false,
            const std::string& message = "") {
  return {{"state", state},
          {"text", text},
          {"notes", notes},
          {"can_install", can_install},
          {"can_schedule", can_schedule},
          {"message", message},
          {"progress", progress}};
}

// Goes through the states on one page, in the order a real update passes them. The notice at home
// and the line in Settings are drawn from the same event, and both are looked at, although
// Settings stays closed here.
TEST_F(Page, TheUpdateNoticeInEachOfItsStates) {
  const std::vector<std::string> ids = {"update",       "update-text",         "update-track",
                                        "update-notes", "update-notes-toggle", "update-msg",
                                        "update-now",   "update-later",        "settings-update"};
  json shown = look(ids);
  EXPECT_EQ(shown["update"]["shown"], false);
  // Before any check, and after one that could not tell, the Settings line
  // claims nothing; it says what the core's notice says.
  EXPECT_EQ(shown["settings-update"]["text"], "");
  emit("update", update("none", wording::text("settings_update_none"), nullptr));
  shown = look(ids);
  // The state `none` hides the notice at home even with a text; the text goes to the Settings line
  // alone.
  EXPECT_EQ(shown["update"]["shown"], false);
  EXPECT_EQ(shown["settings-update"]["text"], wording::text("settings_update_none"));

  emit("update", update("downloading", "Downloading launcher 0.2.0 · 3 MB of 9 MB", 0.3333));
  shown = look(ids);
  EXPECT_EQ(shown["update"]["shown"], true);
  EXPECT_EQ(shown["update"]["classes"], "notice");
  EXPECT_EQ(shown["update-track"]["shown"], true);
  // One decimal, as for the game's bar: 0.3333 becomes 33.3%.
  EXPECT_EQ(session->execute("return document.getElementById('update-bar').style.width;"), "33.3%");
  EXPECT_EQ(shown["update-notes-toggle"]["shown"], false);
  EXPECT_EQ(shown["update-now"]["shown"], false);
  EXPECT_EQ(shown["settings-update"]["text"], "Downloading launcher 0.2.0 · 3 MB of 9 MB");

  emit("update", update("ready", "Launcher 0.2.0 is ready to install.", nullptr,
                        "Faster downloads.\nA new emblem.", true, true));
  shown = look(ids);
  // Each part of the event controls its own piece: a null progress hides the track, `can_install`
  // and `can_schedule` show the two buttons, and notes bring their toggle, while the notes
  // themselves stay folded until asked for.
  EXPECT_EQ(shown["update-track"]["shown"], false);
  EXPECT_EQ(shown["update-now"]["shown"], true);
  EXPECT_EQ(shown["update-later"]["shown"], true);
  EXPECT_EQ(shown["update-notes-toggle"]["shown"], true);
  EXPECT_EQ(shown["update-notes"]["shown"], false);
  click("update-notes-toggle");
  EXPECT_EQ(look({"update-notes"})["update-notes"]["shown"], true);
  EXPECT_EQ(look({"update-notes"})["update-notes"]["text"], "Faster downloads.\nA new emblem.");
  // The player's choice to show the notes lasts while notes come.
  emit("update", update("ready", "Launcher 0.2.0 is ready to install.", nullptr,
                        "Faster downloads.\nA new emblem.", true, true, "Could not start."));
  // The second copy of the notice differs only by its message. Redrawing for it must not fold the
  // notes the player has just opened.
  EXPECT_EQ(look({"update-notes"})["update-notes"]["shown"], true);
  EXPECT_EQ(look({"update-msg"})["update-msg"]["text"], "Could not start.");
  click("update-now");
  click("update-later");
  // Neither press changes the notice by itself, since the page waits for the core's next event;
  // that is why the second button is still there to click.
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"install_update","args":{}},
                                     {"cmd":"set_update_on_start","args":{"on":true}}])"));

  emit("update",
       update("scheduled", "Launcher 0.2.0 will be installed at the next start.", nullptr));
  // The notes were open a moment ago. This notice has none, so they go together with the toggle's
  // reason to exist, and both buttons go because their flags are false.
  shown = look(ids);
  EXPECT_EQ(shown["update"]["classes"], "notice");
  EXPECT_EQ(shown["update-notes"]["shown"], false);
  EXPECT_EQ(shown["update-now"]["shown"], false);
  EXPECT_EQ(shown["update-later"]["shown"], false);

  // Both states stay visible but in the quiet style, as nothing is left to do about them.
  for (const char* quiet : {"ignored", "failed"}) {
    emit("update", update(quiet, "It was ignored.", nullptr));
    shown = look(ids);
    EXPECT_EQ(shown["update"]["shown"], true) << quiet;
    EXPECT_EQ(shown["update"]["classes"], "notice quiet") << quiet;
  }
  emit("update", update("none", "", nullptr));
  shown = look(ids);
  EXPECT_EQ(shown["update"]["shown"], false);
  // An empty text clears the Settings line, so it does not keep the words of the earlier state.
  EXPECT_EQ(shown["settings-update"]["text"], "");
}

// "Look for an update" says at once that it looks, and its line says what
// the check found once the core tells it, also when that is what it said
// before the press.
TEST_F(Page, LookingForAnUpdateSaysSoThenShowsWhatTheCheckFound) {
  struct Case {
    const char* name;
    json found;
    std::string line;
  };
  const std::string none = wording::text("settings_update_none");
  const std::string ready = wording::text_with("update_ready", {{"version", "0.2.0"}});
  for (const Case& c :
       {Case{"the same answer", update("none", none, nullptr), none},
        Case{"the server is away", update("none", wording::text("state_offline"), nullptr),
             wording::text("state_offline")},
        Case{"a new launcher", update("ready", ready, nullptr, "", true, true), ready}}) {
    SCOPED_TRACE(c.name);
    // Each round begins from the same known line. In the first case the answer equals it, so a
    // page that merely waits for a different text would look for ever.
    emit("update", update("none", none, nullptr));
    click("open-settings");
    // Drops whatever opening Settings sent, so that the check is alone in the next look.
    calls();
    click("check-update");
    EXPECT_EQ(calls(), json::parse(R"([{"cmd":"check_launcher_update","args":{}}])"));
    json shown = look({"settings-update", "check-update"});
    EXPECT_EQ(shown["settings-update"]["text"], wording::text("settings_update_checking"));
    EXPECT_EQ(shown["check-update"]["disabled"], false) << "a second press is harmless";
    // Only the case whose line is the same as at the start takes the picture, so it is taken once
    // and not written over by the later rounds.
    if (c.line == none) screenshot("page-settings-looking-for-update");
    emit("update", c.found);
    EXPECT_EQ(look({"settings-update"})["settings-update"]["text"], c.line);
    // Settings read anew shows the core's line, not the looking.
    click("close-settings");
    // The reply is built from the host's record at this moment, with the found notice put in, and
    // is in place before Settings opens and asks for it. Settings is closed first, because it
    // reads the record when it opens.
    reply_with("settings", [&] {
      json settings = json::parse(invoke("settings")["ok"].dump());
      settings["update"] = c.found;
      return settings;
    }());
    click("open-settings");
    EXPECT_EQ(look({"settings-update"})["settings-update"]["text"], c.line);
    click("close-settings");
    // Without this, the next round's record would start from this round's prepared one.
    invoke("forget_replies");
  }
}

// "Close the game first" and "Wait until the install is finished" answer
// an "Install now" while the game or a job runs; once the view offers an
// action again neither runs, and the note goes, also from the copies of the
// notice that come later. A new press may bring it back.
TEST_F(Page, ARefusalThatAsksToWaitGoesOnceTheWaitIsOver) {
  const std::string ready = wording::text_with("update_ready", {{"version", "0.2.0"}});
  for (const char* key : {"update_close_game", "update_wait"}) {
    SCOPED_TRACE(key);
    const std::string note = wording::text(key);
    // The game runs, so the view offers no action. The update can still be pressed; it is the core
    // that refuses, and its refusal comes as the message of the next notice.
    emit("view", {{"state", "playing"},
                  {"text", wording::text("state_playing")},
                  {"button", "action_playing"},
                  {"action", "none"},
                  {"can_stop", false},
                  {"progress", nullptr}});
    emit("update", update("ready", ready, nullptr, "", true, true));
    click("update-now");
    EXPECT_EQ(calls(), json::parse(R"([{"cmd":"install_update","args":{}}])"));
    emit("update", update("ready", ready, nullptr, "", true, true, note));
    EXPECT_EQ(look({"update-msg"})["update-msg"]["text"], note);
    // Still running: the refresh's first view offers nothing yet.
    emit("view", view("checking", "none", nullptr));
    EXPECT_EQ(look({"update-msg"})["update-msg"]["text"], note);

    emit("view", view("ready", "play", nullptr));
    json shown = look({"update", "update-msg", "update-now"});
    // Only the note goes. The notice and its button stay, so that the player can now do what was
    // refused.
    EXPECT_EQ(shown["update-msg"]["text"], "");
    EXPECT_EQ(shown["update"]["shown"], true);
    EXPECT_EQ(shown["update-now"]["shown"], true);
    // The core's notice still carries the note; its next copy does not
    // bring it back.
    emit("update", update("ready", ready, nullptr, "", true, true, note));
    EXPECT_EQ(look({"update-msg"})["update-msg"]["text"], "");

    // A press while the game runs again is refused again, and says so.
    emit("view", view("playing", "none", nullptr));
    click("update-now");
    emit("update", update("ready", ready, nullptr, "", true, true, note));
    EXPECT_EQ(look({"update-msg"})["update-msg"]["text"], note);
    emit("view", view("ready", "play", nullptr));
    EXPECT_EQ(look({"update-msg"})["update-msg"]["text"], "");
    // Takes the second press off the list, so the next key's round finds its own press alone.
    calls();
  }
  // Any other message of the notice stays whatever the view does.
  emit("update", update("ready", ready, nullptr, "", true, true, "Could not start."));
  emit("view", view("ready", "play", nullptr));
  EXPECT_EQ(look({"update-msg"})["update-msg"]["text"], "Could not start.");
}

// Two requirements, one met and one not. `notice_id` names the item that the notice and its button
// are about.
json computer_missing_runtime() {
  return json::parse(R"({"items":[
      {"id":"webview2","name":"Microsoft Edge WebView2 Runtime","status":"Installed · 131.0",
       "present":true},
      {"id":"vc_runtime","name":"Microsoft Visual C++ Runtime","status":"Not installed",
       "present":false}],
    "notice":"The game needs the Microsoft Visual C++ Runtime.","notice_id":"vc_runtime"})");
}

TEST_F(Page, AMissingPrerequisiteShowsItsNoticeAndLinks) {
  // The page asks about the computer when it starts, so the reply is set first and the page is
  // then loaded again. After the reload comes the same wait as in SetUp, and the start's commands
  // are dropped once more.
  reply_with("computer", computer_missing_runtime());
  ASSERT_TRUE(session->post("/refresh").ok());
  ASSERT_EQ(session->execute_async(kWaitForStart), true);
  calls();
  json shown = look({"prereq", "prereq-text"});
  EXPECT_EQ(shown["prereq"]["shown"], true);
  EXPECT_EQ(shown["prereq-text"]["text"], "The game needs the Microsoft Visual C++ Runtime.");
  // Reads each row as drawn. `link` is null where the row has no button, which the comparison
  // below expects for the part that is installed.
  json rows = session->execute(R"(
    return Array.from(document.querySelectorAll("#home-computer-list li")).map((li) => ({
      name: li.querySelector(".prereq-name").textContent,
      status: li.querySelector(".prereq-status").className,
      link: li.querySelector("button") ? li.querySelector("button").textContent : null}));)");
  // The button's label is spliced into the JSON text between its quotes, so the wording must hold
  // nothing that needs escaping there.
  EXPECT_EQ(rows, json::parse(R"([
      {"name":"Microsoft Edge WebView2 Runtime","status":"prereq-status","link":null},
      {"name":"Microsoft Visual C++ Runtime","status":"prereq-status bad","link":")" +
                              wording::text("prereq_get") + R"("}])"));
  click("prereq-get");
  // The row's button has no id, so it is pressed by script; settle() is then called by hand, as
  // click() would have done. Both buttons must send the same id.
  session->execute("document.querySelector('#home-computer-list button').click();");
  settle();
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"open_prerequisite","args":{"id":"vc_runtime"}},
                                     {"cmd":"open_prerequisite","args":{"id":"vc_runtime"}}])"));
}

TEST_F(Page, NewsTitlesWithMarkupAndScriptAreShownAsText) {
  // An image with an id, so that it could be found if it were built, and a script that would leave
  // a trace on `window`. Closing tags and quotes are real ones, as a feed could hold them.
  const std::string markup = R"(<img src="x" id="planted"><script>window.ran = 1</script>)";
  json news = {
      {"items",
       json::array(
           {{{"title", markup}, {"date", "3 Dec"}, {"summary", "<b>bold</b>"}, {"opens", true}},
            {{"title", "A quiet note"}, {"date", ""}, {"summary", ""}, {"opens", false}}})},
      {"text", ""}};
  emit("news", news);
  // Every flag is phrased so that true is the good outcome: `planted` says that no element came
  // out of the texts, `ran` that the script left no trace. The children are listed with tag, class
  // and text, which also shows the order in which they are drawn.
  json page = session->execute(R"(
    const list = document.getElementById("news-list");
    return {
      shown: !document.getElementById("news").hidden,
      planted: document.getElementById("planted") === null && list.querySelector("img,script,b") === null,
      ran: window.ran === undefined,
      first: Array.from(list.children[0].children).map((e) => [e.tagName, e.className, e.textContent]),
      second: Array.from(list.children[1].children).map((e) => [e.tagName, e.className, e.textContent]),
    };)");
  EXPECT_EQ(page["shown"], true);
  EXPECT_EQ(page["planted"], true) << "a title became markup";
  EXPECT_EQ(page["ran"], true) << "a title's script ran";
  // The markup comes back letter for letter as text. An item that opens gets a button as its
  // title.
  EXPECT_EQ(page["first"], (json{{"BUTTON", "news-title link", markup},
                                 {"SPAN", "news-date", "3 Dec"},
                                 {"P", "news-summary", "<b>bold</b>"}}));
  // An item that opens nothing has a plain title, and an empty date or summary gets no element at
  // all, so there is no empty line under it.
  EXPECT_EQ(page["second"], (json{{"SPAN", "news-title", "A quiet note"}}));
  session->execute("document.querySelector('#news-list button').click();");
  settle();
  // The page sends the item's place in the list and no address, so which page opens is decided
  // outside it.
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"open_news","args":{"index":0}}])"));

  emit("news", {{"items", json::array()}, {"text", wording::text("news_empty")}});
  EXPECT_EQ(look({"news"})["news"]["shown"], false);
}

// Without news the right column says why where the news would stand, in
// the core's words: none could be fetched yet (the host's fixed list), or
// the feed was read and holds none. The line goes as soon as items come.
TEST_F(Page, WithoutNewsTheColumnSaysWhyInTheCoresWords) {
  // Right after the start, with no event sent: this is the answer the page got from its own query.
  json shown = look({"news", "news-none"});
  EXPECT_EQ(shown["news"]["shown"], false);
  EXPECT_EQ(shown["news-none"]["shown"], true);
  EXPECT_EQ(shown["news-none"]["text"], wording::text("news_none"));
  screenshot("page-no-news");
  emit("news",
       {{"items",
         json::array(
             {{{"title", "A quiet note"}, {"date", ""}, {"summary", ""}, {"opens", false}}})},
        {"text", ""}});
  shown = look({"news", "news-none"});
  // The list and the line take turns: exactly one of them shows before, during and after the
  // items.
  EXPECT_EQ(shown["news"]["shown"], true);
  EXPECT_EQ(shown["news-none"]["shown"], false);
  emit("news", {{"items", json::array()}, {"text", wording::text("news_empty")}});
  shown = look({"news", "news-none"});
  EXPECT_EQ(shown["news"]["shown"], false);
  EXPECT_EQ(shown["news-none"]["shown"], true);
  EXPECT_EQ(shown["news-none"]["text"], wording::text("news_empty"));
  screenshot("page-news-empty");
}

TEST_F(Page, TheCrashNoticeOffersItsButtonsOnlyWhenItAsks) {
  // `failed` offers the buttons again, so that the player can retry, while `sending` and `sent`
  // have nothing left to ask. With `none` the notice is hidden, yet its text is still set.
  struct Case {
    const char* state;
    bool notice;
    bool buttons;
  };
  for (const Case& c :
       {Case{"offer", true, true}, Case{"sending", true, false}, Case{"sent", true, false},
        Case{"failed", true, true}, Case{"none", false, false}}) {
    SCOPED_TRACE(c.state);
    emit("crash", {{"state", c.state}, {"text", std::string("crash ") + c.state}});
    json shown = look({"crash", "crash-actions", "crash-text"});
    EXPECT_EQ(shown["crash"]["shown"], c.notice);
    EXPECT_EQ(shown["crash-actions"]["shown"], c.buttons);
    EXPECT_EQ(shown["crash-text"]["text"], std::string("crash ") + c.state);
  }
  // The loop ended on `none`, where the buttons are hidden, so the offer is sent again before they
  // are clicked. The host leaves the notice as it is, so both can be pressed in turn.
  emit("crash", {{"state", "offer"}, {"text", wording::text("crash_offer")}});
  click("crash-send");
  click("crash-dismiss");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"send_crash_report","args":{}},
                                     {"cmd":"dismiss_crash","args":{}}])"));
}

// Texts from outside (news, the world, the status, names) may be right to
// left or hold words far longer than their region: they stay inside it.
TEST_F(Page, BidiAndVeryLongWordsStayInsideTheirRegions) {
  // One word of 400 wide letters has no place to break, so a region that relies on blanks would be
  // pushed wide by it.
  const std::string long_word(400, 'W');
  // Hebrew and Arabic words, then the long word, then a right-to-left override that is never
  // closed. Text after it in the same run would be turned round as well.
  const std::string bidi =
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 abc " + long_word +
      " \xE2\x80\xAE" + "reversed";
  emit("view", {{"state", "error"},
                {"text", bidi},
                {"button", "action_retry"},
                {"action", "check"},
                {"can_stop", false},
                {"progress", nullptr}});
  emit("account", {{"state", "signed_in"},
                   {"who", "Signed in as " + long_word},
                   {"code", nullptr},
                   {"message", bidi}});
  emit("world", {{"text", bidi}, {"quiet", false}});
  emit("crash", {{"state", "offer"}, {"text", bidi}});
  // Text, notes and message all carry the long text, with both buttons on, so that the notice is
  // at its fullest.
  emit("update", update("ready", bidi, nullptr, bidi, true, true, bidi));
  emit("news",
       {{"items",
         json::array({{{"title", bidi}, {"date", bidi}, {"summary", bidi}, {"opens", true}}})},
        {"text", ""}});
  // Two checks for each text: its box stays between the sides of the region that holds it, and its
  // content is no wider than the box. Then the regions themselves must be inside the window. The
  // margins of half a pixel and one pixel allow for rounding. The script returns the offenders by
  // name, so a failure says which text it was.
  json escaped = session->execute(R"(
    const out = [];
    const regions = ["left", "home", "right", "action"].map((id) => document.getElementById(id));
    const texts = ["status-text", "who", "account-msg", "world", "crash-text", "update-text",
                   "update-msg", "news-list"];
    for (const id of texts) {
      const e = document.getElementById(id);
      const r = e.getBoundingClientRect();
      const region = regions.find((g) => g.contains(e)).getBoundingClientRect();
      if (r.left < region.left - 0.5 || r.right > region.right + 0.5) out.push(id + " is wider than its region");
      if (e.scrollWidth > e.clientWidth + 1) out.push(id + " overflows");
    }
    for (const g of regions) {
      const r = g.getBoundingClientRect();
      if (r.right > window.innerWidth + 0.5 || r.left < -0.5) out.push(g.id + " left the window");
    }
    return out;)");
  EXPECT_EQ(escaped, json::array());
  screenshot("page-long-texts");
}

// The side columns follow the window between their bounds; the centre
// takes the rest.
TEST_F(Page, TheColumnsKeepTheirWidthsAtTheFirstAndTheSmallestWindow) {
  // The left column is 24% of the window and the right one 30%: 283.2 and 354 of 1180. At 1024 the
  // left would be 245.76, below its bound of 250, so it gets 250; the right gets 307.2. The centre
  // has the rest, 1024 - 250 - 307.2 = 466.8.
  struct Case {
    int width;
    double left, centre, right;
  };
  for (const Case& c : {Case{1180, 283.2, 542.8, 354}, Case{1024, 250, 466.8, 307.2}}) {
    SCOPED_TRACE(c.width);
    session->post("/window/rect", {{"width", c.width}, {"height", 720}});
    // The window takes its new size some time after the driver has answered, so the script waits,
    // frame by frame, until the page has the width asked for. Measured at once, the columns could
    // still have the old widths.
    json widths = session->execute_async(R"(
      const done = arguments[arguments.length - 1];
      const want = arguments[0];
      const check = () => {
        if (window.innerWidth !== want) return requestAnimationFrame(check);
        const w = (id) => Math.round(document.getElementById(id).getBoundingClientRect().width * 10) / 10;
        done([w("left"), w("home"), w("right")]);
      };
      check();)",
                                         one_argument(c.width));
    ASSERT_TRUE(widths.is_array()) << widths.dump();
    EXPECT_NEAR(widths[0].get<double>(), c.left, 0.2);
    EXPECT_NEAR(widths[1].get<double>(), c.centre, 0.2);
    EXPECT_NEAR(widths[2].get<double>(), c.right, 0.2);
  }
  session->post("/window/rect", {{"width", 1180}, {"height", 720}});
}

// At the smallest window the launcher allows, with every region as full as
// the local world fills it: each region shows whole or scrolls, and the
// pictures show it.
TEST_F(Page, AtTheSmallestWindowEveryRegionIsWholeOrScrolls) {
  const std::string folder = "/home/player-with-a-long-name/.local/share/quennith/client-pre-alpha";
  // The names and the folder are as long as they get on a real machine, since short ones would fit
  // anywhere. Both parts are present, so no notice takes room and the rows have no buttons.
  const json computer = {{"items",
                          {{{"id", "webview"},
                            {"name", "WebKitGTK web view, for the launcher's window"},
                            {"status", "Installed · 2.50.6"},
                            {"present", true}},
                           {{"id", "cxx"},
                            {"name", "GNU C++ runtime (libstdc++), for the game"},
                            {"status", "Installed · 3.4.30"},
                            {"present", true}}}},
                         {"notice", nullptr},
                         {"notice_id", nullptr}};
  json settings = json::parse(invoke("settings")["ok"].dump());
  settings["install_dir"] = folder;
  settings["signed_in"] = true;
  settings["gateway"] = "http://127.0.0.1:45678";
  settings["computer"] = computer;
  reply_with("settings", settings);
  reply_with("computer", computer);
  // Size and replies are set before the reload, so that the page starts in the small window and
  // draws the full records from the beginning.
  session->post("/window/rect", {{"width", 1024}, {"height", 640}});
  ASSERT_TRUE(session->post("/refresh").ok());
  ASSERT_EQ(session->execute_async(kWaitForStart), true);
  // Waits for both width and height, as the checks below measure against the list's height too.
  ASSERT_EQ(session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    const check = () => {
      if (window.innerWidth === 1024 && window.innerHeight === 640) done(true);
      else requestAnimationFrame(check);
    };
    check();)"),
            true);

  emit("account", {{"state", "signed_in"},
                   {"who", wording::text_with("account_signed_in_as", {{"name", "Aldric"}})},
                   {"code", nullptr},
                   {"message", ""}});
  emit("view", {{"state", "downloading"},
                {"text", wording::text_with("state_downloading_rate", {{"done", "3.3 MB"},
                                                                       {"total", "1.2 GB"},
                                                                       {"rate", "3.3 MB/s"},
                                                                       {"eta", "6 min"}})},
                {"button", "action_install"},
                {"action", "none"},
                {"can_stop", true},
                {"progress", 0.29}});
  // Five items are more than the list can hold at this height, so it has to scroll. Some titles
  // hold an ampersand, which is to appear as typed.
  json items = json::array();
  for (const char* title :
       {"Patch 0.1.1: the northern pass reopens", "Houses & their banners",
        "Maintenance on Thursday", "A word from the forge", "Confirm your address"}) {
    items.push_back(
        {{"title", title},
         {"date", "7 December 2026"},
         {"summary", "The northern pass is open again & the ferry runs twice as often."},
         {"opens", true}});
  }
  emit("news", {{"items", items}, {"text", ""}});
  emit("update", update("ready", wording::text_with("update_ready", {{"version", "0.2.0"}}),
                        nullptr, "Faster downloads.\nA new emblem.", true, true));
  settle();

  // `whole` counts the items that lie fully inside the list's box. An inline element that was
  // broken over two lines has more than one client rectangle, which is how torn sizes and dates
  // are found. The heading is returned as its text only when it is displayed and inside the right
  // column, and as an empty string otherwise.
  json home = session->execute(R"(
    const list = document.getElementById("news-list");
    const box = list.getBoundingClientRect();
    let whole = 0;
    for (const item of list.children) {
      const r = item.getBoundingClientRect();
      if (r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5) ++whole;
    }
    const broken = [];
    for (const size of document.querySelectorAll("#status-text .size")) {
      if (size.getClientRects().length !== 1) broken.push(size.textContent);
    }
    // This computer's heading labels its lines, inside the column's foot.
    const heading = document.querySelector(".computer-home h3");
    const h = heading.getBoundingClientRect();
    const right = document.getElementById("right").getBoundingClientRect();
    const dates = [];
    for (const date of list.querySelectorAll(".news-date")) {
      if (date.getClientRects().length !== 1) dates.push(date.textContent);
    }
    return {whole: whole, scrolls: list.scrollHeight > list.clientHeight,
            heading: getComputedStyle(heading).display !== "none" && h.height > 0 &&
                h.top >= right.top && h.bottom <= right.bottom ? heading.textContent : "",
            dates: dates,
            overflow: getComputedStyle(list).overflowY, broken: broken,
            sizes: document.querySelectorAll("#status-text .size").length,
            status: document.getElementById("status-text").textContent};)");
  EXPECT_GE(home["whole"].get<int>(), 2) << home.dump();
  EXPECT_EQ(home["heading"], wording::text("settings_computer")) << home.dump();
  EXPECT_EQ(home["dates"], json::array()) << "a date broke inside itself";
  // Scrolling needs both: more content than height, and an overflow style that lets the player
  // reach it.
  EXPECT_TRUE(home["scrolls"].get<bool>()) << home.dump();
  EXPECT_EQ(home["overflow"], "auto");
  // The core's text stays as it was sent; only its sizes hold together.
  EXPECT_EQ(home["status"],
            wording::text_with(
                "state_downloading_rate",
                {{"done", "3.3 MB"}, {"total", "1.2 GB"}, {"rate", "3.3 MB/s"}, {"eta", "6 min"}}));
  // Of the four values in the sentence, three are kept in one piece; wrapping them must not change
  // the sentence itself, which the check above compares in full.
  EXPECT_EQ(home["sizes"], 3);
  EXPECT_EQ(home["broken"], json::array());
  EXPECT_EQ(look({"percent"})["percent"]["text"], "29%");
  screenshot("page-minimum-home");

  click("open-settings");
  // Lists every element in a settings column that passes its left, right or lower edge. Elements
  // without any size are not displayed and are skipped. `end` tells whether the folder field is
  // scrolled as far as it goes, give or take a pixel.
  json opened = session->execute(R"(
    const field = document.getElementById("folder");
    const cut = [];
    for (const column of document.querySelectorAll(".settings-col")) {
      const box = column.getBoundingClientRect();
      for (const e of column.querySelectorAll("*")) {
        const r = e.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.bottom > box.bottom + 0.5)
          cut.push(e.id || e.className || e.tagName);
      }
    }
    return {cut: cut, end: field.scrollLeft + field.clientWidth >= field.scrollWidth - 1,
            value: field.value};)");
  EXPECT_EQ(opened["cut"], json::array()) << "cut off at 1024 x 640";
  EXPECT_EQ(opened["value"], folder);
  EXPECT_TRUE(opened["end"].get<bool>()) << "the folder field does not show the path's end";
  screenshot("page-minimum-settings");
  session->post("/window/rect", {{"width", 1180}, {"height", 720}});
}

TEST_F(Page, SettingsOpensAndClosesWithTheFocusWhereThePlayerIs) {
  click("open-settings");
  // Reads everything about the opened Settings in one go: the panels it replaces, the focus, and
  // the choices with their labels and whether they can be chosen.
  json page = session->execute(R"(
    return {body: document.body.className, focus: document.activeElement.id,
            home: document.getElementById("home").hidden,
            right: document.getElementById("right").hidden,
            about: document.getElementById("about").textContent,
            folder: document.getElementById("folder").value,
            options: Array.from(document.getElementById("channel").options).map(
                (o) => [o.value, o.text, o.disabled]),
            bandwidth: Array.from(document.getElementById("bandwidth").options).map(
                (o) => [o.value, o.text]),
            chosen: document.getElementById("bandwidth").value,
            everywhere: document.getElementById("everywhere-row").hidden,
            crashRow: document.getElementById("crash-row").hidden};)");
  EXPECT_EQ(page["body"], "in-settings");
  // The focus moves to the button that leads back, so a keyboard user is inside Settings and can
  // leave with one key.
  EXPECT_EQ(page["focus"], "close-settings");
  EXPECT_EQ(page["home"], true);
  EXPECT_EQ(page["right"], true);
  EXPECT_EQ(page["about"], wording::text_with("settings_about", {{"version", QN_VERSION}}));
  EXPECT_EQ(page["folder"], "/home/player/Quennith/client");
  // A channel without a place to fetch from is still listed, but disabled and with words that say
  // so; the player sees that it exists and cannot choose it.
  EXPECT_EQ(page["options"],
            (json{{"pre-alpha", wording::text("settings_channel_pre_alpha"), false},
                  {"test", wording::text("settings_channel_test"), false},
                  {"dev",
                   wording::text_with("settings_channel_no_place",
                                      {{"name", wording::text("settings_channel_dev")}}),
                   true}}));
  EXPECT_EQ(look({"channel-name"})["channel-name"]["text"],
            wording::text("settings_channel_pre_alpha"));
  EXPECT_EQ(page["bandwidth"].size(), 7u);
  // The value is in bytes a second and the label in units of 1024 * 1024, so 1048576 reads 1.0
  // MB/s.
  EXPECT_EQ(page["bandwidth"][1], (json{"1048576", "1.0 MB/s"}));
  EXPECT_EQ(page["chosen"], "0");
  // The host's own record has nobody signed in, so the row to sign out everywhere is hidden. The
  // tests that need it prepare a record that says otherwise.
  EXPECT_EQ(page["everywhere"], true);
  EXPECT_EQ(page["crashRow"], true);
  screenshot("page-settings");

  // Escape leaves Settings and gives the focus back to its button.
  press_escape();
  page =
      session->execute("return {body: document.body.className, focus: document.activeElement.id};");
  EXPECT_EQ(page["body"], "at-home");
  EXPECT_EQ(page["focus"], "open-settings");
  // Escape on the home screen does nothing.
  press_escape();
  // The second press must not open Settings again or leave the page in between the two.
  EXPECT_EQ(session->execute("return document.body.className;"), "at-home");

  // Back closes it too.
  click("open-settings");
  click("close-settings");
  EXPECT_EQ(session->execute("return document.body.className;"), "at-home");
  EXPECT_EQ(session->execute("return document.activeElement.id;"), "open-settings");
}

TEST_F(Page, SettingsControlsSendTheirCommandsAndShowTheOutcome) {
  click("open-settings");
  calls();
  // A change that is kept says so.
  session->execute(R"(
    const box = document.getElementById("close-on-play");
    box.click();)");
  settle();
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"set_close_on_play","args":{"on":true}}])"));
  json msg = look({"option-msg"})["option-msg"];
  EXPECT_EQ(msg["text"], wording::text("settings_saved"));
  EXPECT_EQ(msg["classes"], "msg");

  // A refused change shows the core's words in red and the stored value;
  // Settings reads what is stored again without taking the focus away.
  fail_with("set_run_at_sign_in", wording::text("settings_option_failed"));
  click("run-at-sign-in");
  settle();
  json page = session->execute(R"(
    return {checked: document.getElementById("run-at-sign-in").checked,
            focus: document.activeElement.id,
            msg: document.getElementById("option-msg").textContent,
            classes: document.getElementById("option-msg").className};)");
  EXPECT_EQ(page["checked"], false);
  // Reading the settings again redraws the controls; a player working with the keyboard must still
  // be on the box just pressed.
  EXPECT_EQ(page["focus"], "run-at-sign-in");
  EXPECT_EQ(page["msg"], wording::text("settings_option_failed"));
  EXPECT_EQ(page["classes"], "msg bad");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"set_run_at_sign_in","args":{"on":true}}])"));

  // Setting a list's value by script raises no event, so the change event is sent by hand; without
  // it the page would not notice.
  session->execute(R"(
    const speed = document.getElementById("bandwidth");
    speed.value = "5242880";
    speed.dispatchEvent(new Event("change"));)");
  settle();
  // Only the first command is compared, the limit as a number and not as the list's text: 5 * 1024
  // * 1024 = 5242880.
  EXPECT_EQ(calls()[0], json::parse(R"({"cmd":"set_bandwidth","args":{"limit":5242880}})"));

  fail_with("set_channel", wording::text("settings_channel_closed"));
  session->execute(R"(
    const channel = document.getElementById("channel");
    channel.value = "test";
    channel.dispatchEvent(new Event("change"));)");
  // One wait for the refusal and one for the settings that the page reads again because of it.
  // Only after the second is the old channel back in the list.
  settle();
  settle();
  page = session->execute(R"(
    return {channel: document.getElementById("channel").value,
            msg: document.getElementById("channel-msg").textContent,
            classes: document.getElementById("channel-msg").className};)");
  EXPECT_EQ(page["channel"], "pre-alpha");
  EXPECT_EQ(page["msg"], wording::text("settings_channel_closed"));
  EXPECT_EQ(page["classes"], "msg bad");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"set_channel","args":{"channel":"test"}}])"));

  // Put straight into the field, as the page reads its value when Save is pressed.
  session->execute("document.getElementById('folder').value = '/games/quennith';");
  click("save-folder");
  click("default-folder");
  // The default folder is asked for with null, so the page does not need to know which one it is.
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"set_install_dir","args":{"path":"/games/quennith"}},
                                     {"cmd":"set_install_dir","args":{"path":null}}])"));
  EXPECT_EQ(look({"folder-msg"})["folder-msg"]["text"], wording::text("settings_saved"));

  click("check-update");
  // Repair comes last because it leaves Settings for the home screen, where its progress shows.
  click("repair");
  EXPECT_EQ(session->execute("return document.body.className;"), "at-home");
  EXPECT_EQ(calls(), json::parse(R"([{"cmd":"check_launcher_update","args":{}},
                                     {"cmd":"repair","args":{}}])"));
}

// "Saved." stands beside the control whose change was kept, and the next
// action anywhere lets it go; a refusal stays while the stored value is
// not the one chosen.
TEST_F(Page, SavedStandsBesideItsControlUntilTheNextAction) {
  const std::string saved = wording::text("settings_saved");
  const std::vector<std::string> lines = {"folder-msg", "bandwidth-msg", "option-msg"};
  // Gathers all the lines in one object, so each check also proves that the other lines are empty.
  const auto texts = [&] {
    json shown = look(lines);
    json out = json::object();
    for (const std::string& id : lines) out[id] = shown[id]["text"];
    return out;
  };
  // Under its control, in its column, with no other control between.
  const auto beside = [](const std::string& control, const std::string& line) {
    // Answers "beside" or says what is wrong: the line is in another column, is higher than the
    // control's lower edge, or has a control between the two. Controls without height are not
    // displayed and do not count.
    return session->execute(R"(
      const [control, line] = [arguments[0], arguments[1]].map((id) => document.getElementById(id));
      const column = control.closest(".settings-col");
      if (column !== line.closest(".settings-col")) return "in another column";
      const c = control.getBoundingClientRect();
      const l = line.getBoundingClientRect();
      if (l.top < c.bottom) return "above its control";
      for (const other of column.querySelectorAll("input, select, button")) {
        const o = other.getBoundingClientRect();
        if (o.height > 0 && o.top >= c.bottom && o.bottom <= l.top) return "below " + other.id;
      }
      return "beside";)",
                            json::array({control, line}));
  };
  const auto change_speed = [](const char* value) {
    // The event bubbles, as a real change does, so handlers further up the page hear it too. The
    // one that lets an old note go depends on hearing actions anywhere.
    session->execute(R"(
      const speed = document.getElementById("bandwidth");
      speed.value = arguments[0];
      speed.dispatchEvent(new Event("change", {bubbles: true}));)",
                     one_argument(value));
    settle();
  };
  click("open-settings");

  change_speed("5242880");
  EXPECT_EQ(texts(), (json{{"folder-msg", ""}, {"bandwidth-msg", saved}, {"option-msg", ""}}));
  EXPECT_EQ(beside("bandwidth", "bandwidth-msg"), "beside");
  screenshot("page-settings-saved-speed");

  click("close-on-play");
  EXPECT_EQ(texts(), (json{{"folder-msg", ""}, {"bandwidth-msg", ""}, {"option-msg", saved}}));
  // The click was on one option and the position is measured from the other: both share one line,
  // which stands under the lower of the two.
  EXPECT_EQ(beside("run-at-sign-in", "option-msg"), "beside");

  click("save-folder");
  EXPECT_EQ(texts(), (json{{"folder-msg", saved}, {"bandwidth-msg", ""}, {"option-msg", ""}}));

  // An action that saves nothing lets the note go too.
  click("check-update");
  // Looking for an update writes to a line of its own, so none of the three gets a new text here,
  // and the last note still has to go.
  EXPECT_EQ(texts(), (json{{"folder-msg", ""}, {"bandwidth-msg", ""}, {"option-msg", ""}}));

  fail_with("set_bandwidth", wording::text("settings_option_failed"));
  // The refused value is not the one stored, so the page goes back to the host's record, whose
  // limit is 0. That second reading is why there is one more settle() than change_speed already
  // makes.
  change_speed("1048576");
  settle();
  json shown = look({"bandwidth-msg"});
  EXPECT_EQ(shown["bandwidth-msg"]["text"], wording::text("settings_option_failed"));
  EXPECT_EQ(shown["bandwidth-msg"]["classes"], "msg bad");
  EXPECT_EQ(session->execute("return document.getElementById('bandwidth').value;"), "0");
  click("close-on-play");
  // Both kinds side by side: the refusal outlasts the next action, while the new note appears at
  // its own control.
  EXPECT_EQ(texts(), (json{{"folder-msg", ""},
                           {"bandwidth-msg", wording::text("settings_option_failed")},
                           {"option-msg", saved}}));
}

// A long folder shows its end, the part that tells folders apart, when
// Settings opens and again after Save has put the stored path back.
TEST_F(Page, TheFolderFieldShowsThePathsEndAfterSave) {
  const std::string folder =
      "/home/player-with-a-long-name/.local/share/quennith/games/client-of-the-pre-alpha";
  // The prepared record keeps answering with the long folder, whatever is stored, so the field has
  // the same path after each reading and only its scroll position can differ.
  json settings = json::parse(invoke("settings")["ok"].dump());
  settings["install_dir"] = folder;
  reply_with("settings", settings);
  const auto at_end = [] {
    // `long` makes sure that the path really does not fit; with a short one, `end` would be true
    // without any scrolling.
    return session->execute(R"(
      const field = document.getElementById("folder");
      return {value: field.value, long: field.scrollWidth > field.clientWidth,
              end: field.scrollLeft + field.clientWidth >= field.scrollWidth - 1};)");
  };
  click("open-settings");
  EXPECT_EQ(at_end(), (json{{"value", folder}, {"long", true}, {"end", true}}));
  // The player types at the path's end, then saves: the field loses the
  // focus to the button while the core stores the path.
  click("folder");
  // U+E010 is the driver's End key. It puts the cursor at the path's end, as for a player about to
  // add to it.
  session->press_key("\xEE\x80\x90");  // End
  click("save-folder");
  EXPECT_EQ(calls(),
            json::parse(R"([{"cmd":"set_install_dir","args":{"path":")" + folder + R"("}}])"));
  EXPECT_EQ(at_end(), (json{{"value", folder}, {"long", true}, {"end", true}}));
  // The refresh that a new folder starts, and what else the core tells
  // meanwhile.
  emit("view", view("checking", "none", nullptr));
  emit("account", account("signed_in", ""));
  emit("update", update("none", wording::text("settings_update_none"), nullptr));
  emit("news",
       {{"items",
         json::array(
             {{{"title", "A quiet note"}, {"date", ""}, {"summary", ""}, {"opens", false}}})},
        {"text", ""}});
  emit("view", view("ready", "play", nullptr));
  settle();
  EXPECT_EQ(at_end(), (json{{"value", folder}, {"long", true}, {"end", true}}));
  // The command asks for the default, but the prepared record still names the long folder, so the
  // same path is put back and has to show its end once more.
  click("default-folder");
  EXPECT_EQ(at_end(), (json{{"value", folder}, {"long", true}, {"end", true}}));
  screenshot("page-settings-folder-saved");
}

}  // namespace
