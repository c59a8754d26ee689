// The player's road in the real launcher's window, against the local world
// on 127.0.0.1: its gateway with the demo account and its download server.
// The session is kept in a real Secret Service (gnome-keyring on a private
// bus, started by the wrapper). The player's browser is a recording
// stand-in that, opened a second time, confirms the pairing code on the
// world's pairing page, as a player would. The tests run in order, each going on from where the one
// before left the launcher, as one player would.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "private_desktop.h"
#include "testsupport/temp_folder.h"
#include "wait_until.h"
#include "webdriver.h"
#include "wording/wording.h"
#include "world/world.h"

namespace launcher {
namespace {

using webdriver::json;

webdriver::Driver* driver = nullptr;
std::unique_ptr<world::World> local_world;
std::filesystem::path data_dir;
std::filesystem::path opened_file;

// The browser opener the launcher finds first in PATH: it notes the address.
// Opened again, it reads the page there and presses its button, as a player
// who closed the first page would (the world's page grants nothing until
// its form is sent).
constexpr const char* kBrowserStandIn = R"sh(#!/bin/sh
printf '%s\n' "$1" >> "$QN_TEST_OPENED"
[ "$(wc -l < "$QN_TEST_OPENED")" -ge 2 ] || exit 0
code=$(curl -s "$1" | sed -n 's/.*name="code" value="\([^"]*\)".*/\1/p')
exec curl -s -o /dev/null --data "code=$code" "${1%%\?*}"
)sh";

void prepare(const std::filesystem::path& home) {
  world::WorldOptions options;
  options.root = home / "world";
  options.client_program = QN_WORLD_CLIENT;
  options.grant_when_confirmed = true;
  auto started = world::World::start(options);
  ASSERT_TRUE(started) << started.error();
  local_world = std::move(started).value();

  data_dir = home / "data";
  std::filesystem::create_directories(data_dir);
  testsupport::write_file(data_dir / "launcher.json",
                          json{{"pair_page", local_world->gateway_address() + "/pair"}}.dump());

  const std::filesystem::path bin = home / "bin";
  std::filesystem::create_directories(bin);
  testsupport::write_file(bin / "xdg-open", kBrowserStandIn);
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  opened_file = home / "opened.txt";

  const char* path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  setenv("QN_TEST_OPENED", opened_file.c_str(), 1);
  setenv("QN_DATA_DIR", data_dir.c_str(), 1);
  for (const auto& [name, value] : local_world->assignments()) {
    if (name == "QN_GATEWAY" || name == "QN_DL_BASE") setenv(name.c_str(), value.c_str(), 1);
  }
}

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new webdriver::DesktopEnvironment(driver, prepare));

// Within the driver's bound for a script, so the page's own answer arrives.
constexpr auto kPageBoundMs = webdriver::kScriptBound.count() * 3 / 4;

// A script that resolves with the value of `expression` once it is truthy,
// looked at every frame, or with null once the bound has passed.
std::string until(const std::string& expression) {
  return R"(
    const done = arguments[arguments.length - 1];
    const started = Date.now();
    const look = () => {
      const $ = (id) => document.getElementById(id);
      const shown = (id) => !$(id).hidden && getComputedStyle($(id)).display !== "none";
      return ()" +
         expression + R"();
    };
    const check = () => {
      let value = null;
      try { value = look(); } catch (e) { value = null; }
      if (value) done(value);
      else if (Date.now() - started > )" +
         std::to_string(kPageBoundMs) + R"() done(null);
      else requestAnimationFrame(check);
    };
    check();)";
}

json stored_settings() {
  return json::parse(testsupport::read_file(data_dir / "launcher.json"), nullptr, false);
}

class Road : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(driver && driver->running()) << "WebKitWebDriver did not start";
    ASSERT_TRUE(local_world) << "the local world did not start";
    session = new webdriver::Session(*driver, QN_LAUNCHER_PROGRAM, {});
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(session->open()) << session->error(); }

  static json wait_for(const std::string& expression) {
    return session->execute_async(until(expression));
  }
  static std::string element(const std::string& id) {
    auto found = session->post("/element", {{"using", "css selector"}, {"value", "#" + id}});
    if (!found.ok() || !found.value.is_object() || found.value.empty()) return "";
    return found.value.begin().value().get<std::string>();
  }
  static void click(const std::string& id) {
    const std::string handle = element(id);
    ASSERT_FALSE(handle.empty()) << id;
    auto clicked = session->post("/element/" + handle + "/click");
    ASSERT_TRUE(clicked.ok()) << id << ": " << clicked.value.dump();
  }
  static void type(const std::string& id, const std::string& text) {
    const std::string handle = element(id);
    ASSERT_FALSE(handle.empty()) << id;
    session->post("/element/" + handle + "/clear");
    if (!text.empty()) {
      ASSERT_TRUE(session->post("/element/" + handle + "/value", {{"text", text}}).ok()) << id;
    }
  }
  static void press_escape() { session->press_key(webdriver::Session::kEscape); }
  // The option message line is shared by several controls: emptied
  // before each, its "Saved." belongs to that control alone.
  static void forget_option_message() {
    session->execute("document.getElementById('option-msg').textContent = '';");
  }
  static std::string text_of(const std::string& id) {
    return session->execute("return document.getElementById(arguments[0]).textContent;",
                            json::array({id}));
  }
  static void screenshot(const std::string& name) {
    ASSERT_TRUE(session->save_screenshot(std::filesystem::path(QN_ARTIFACT_DIR) / (name + ".png")));
  }
  // A folder or channel change is refused while the state refresh that
  // the change before it started still runs. The player tries again once
  // the refresh is over (and the page has shown the refusal in full, which
  // `idle` says), for as long as the launcher refuses. Gives what the
  // message line `message_id` said last.
  static json change_when_idle(const std::string& message_id, const std::string& idle,
                               const std::function<void()>& change) {
    const std::string busy = wording::text("err_busy");
    const std::string line = "$(" + json(message_id).dump() + ")";
    const auto give_up = std::chrono::steady_clock::now() + 4 * webdriver::kScriptBound;
    for (;;) {
      session->execute("document.getElementById(arguments[0]).textContent = '';",
                       json::array({message_id}));
      change();
      json said = wait_for(line + ".textContent");
      if (said != busy || std::chrono::steady_clock::now() > give_up) return said;
      if (wait_for("!shown('stop') && " + idle + " && 'idle'") != "idle") {
        ADD_FAILURE() << "the refresh after a refused " << message_id << " never ended";
        return said;
      }
    }
  }
  // The account strip names the demo player once a sign-in has gone
  // through and the side has been read again.
  static void wait_until_signed_in() {
    const std::string who = wording::text_with("account_signed_in_as", {{"name", "Demo Player"}});
    EXPECT_EQ(wait_for("shown('account-strip') && shown('channel-info') && $('who').textContent"),
              who);
    EXPECT_EQ(session->execute("return document.getElementById('account-msg').hidden;"), true)
        << "the session was not kept: " << text_of("account-msg");
  }

  static webdriver::Session* session;
};

webdriver::Session* Road::session = nullptr;

TEST_F(Road, APasswordSignInAfterABlankAndAWrongPassword) {
  // The start is over once the version line, the world strip and the
  // signed-out view are drawn and the big button listens.
  ASSERT_EQ(wait_for("shown('signin') && !$('play').disabled && $('home-about').textContent && "
                     "$('world').textContent && $('status-text').textContent"),
            wording::text("state_signed_out"));
  // The world strip shows the world's pulse.
  EXPECT_NE(text_of("world").find(wording::text_with("world_date", {{"year", "3"}, {"day", "41"}})),
            std::string::npos)
      << text_of("world");
  screenshot("launcher-signed-out");

  // The big button leads to the e-mail field; nothing is sent.
  click("play");
  EXPECT_EQ(session->execute("return document.activeElement.id;"), "email");

  click("signin-submit");
  EXPECT_EQ(wait_for("$('signin-msg').textContent"), wording::text("err_email_missing"));

  type("email", world::kDemoEmail);
  type("password", "not the password");
  click("signin-submit");
  EXPECT_EQ(
      wait_for("$('signin-msg').textContent === " +
               json(wording::text("err_wrong_password")).dump() + " && $('signin-msg').className"),
      "msg bad");
  EXPECT_EQ(session->execute("return document.getElementById('password').value;"), "");
  EXPECT_EQ(session->execute("return document.getElementById('email').value;"), world::kDemoEmail);

  type("password", world::kDemoPassword);
  click("signin-submit");
  wait_until_signed_in();
  EXPECT_EQ(wait_for("!shown('signin') && shown('hero') && $('channel-name').textContent"),
            wording::text("settings_channel_pre_alpha"));
  screenshot("launcher-signed-in");
}

TEST_F(Road, SigningOutShowsTheSignInPanelAgain) {
  click("sign-out");
  EXPECT_EQ(wait_for("shown('signin') && !shown('account-strip') && !shown('channel-info') && "
                     "$('status-text').textContent === " +
                     json(wording::text("state_signed_out")).dump() + " && 'out'"),
            "out");
  EXPECT_EQ(text_of("signin-msg"), "");
}

TEST_F(Road, ASignInThroughTheBrowser) {
  click("signin-browser");
  const json code = wait_for("shown('pairing') && $('pair-code').textContent");
  ASSERT_TRUE(code.is_string()) << "no pairing code was shown";
  // The browser was asked for the world's pairing page with the code shown.
  const std::string page =
      local_world->gateway_address() + "/pair?code=" + code.get<std::string>() + "\n";
  ASSERT_TRUE(desktop::wait_until(std::chrono::seconds(60), [&] {
    return testsupport::read_file(opened_file) == page;
  })) << testsupport::read_file(opened_file);
  // The picture once the panel has been drawn, two frames on.
  session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));)");
  screenshot("launcher-pairing");
  click("pair-open");
  wait_until_signed_in();
  EXPECT_EQ(wait_for("!shown('pairing') && !shown('signin') && 'done'"), "done");
  // "Open the page again" opened the same page, where the code was confirmed.
  EXPECT_EQ(testsupport::read_file(opened_file), page + page);
}

TEST_F(Road, EverySettingChangesWhatIsStored) {
  click("open-settings");
  ASSERT_EQ(wait_for("document.body.className === 'in-settings' && document.activeElement.id"),
            "close-settings");
  const std::string saved = wording::text("settings_saved");
  const std::string saved_json = json(saved).dump();

  forget_option_message();
  click("close-on-play");
  EXPECT_EQ(wait_for("$('option-msg').textContent === " + saved_json + " && 'saved'"), "saved");
  EXPECT_EQ(stored_settings()["close_on_play"], true);

  session->execute(R"(
    const speed = document.getElementById("bandwidth");
    speed.value = "5242880";
    speed.dispatchEvent(new Event("change"));)");
  // Its note stands beside the speed, in the folder's column.
  EXPECT_EQ(
      wait_for("$('bandwidth-msg').textContent === " + saved_json + " && $('bandwidth').value"),
      "5242880");
  EXPECT_EQ(stored_settings()["bandwidth_limit"], 5242880);

  // Where this computer cannot keep a start-at-sign-in entry the launcher
  // refuses; either way the box shows what is really stored.
  forget_option_message();
  click("run-at-sign-in");
  // A refusal is shown at once and the box is set back once Settings has
  // read what is stored: the two agree in the end.
  const json outcome =
      wait_for("$('option-msg').textContent && ($('option-msg').textContent === " + saved_json +
               ") === $('run-at-sign-in').checked && " + "$('option-msg').textContent");
  ASSERT_TRUE(outcome.is_string()) << "the message and the box never agreed";
  if (outcome != saved) {
    EXPECT_EQ(outcome, wording::text("settings_option_failed"));
  }

  const std::filesystem::path folder = data_dir / "games";
  type("folder", folder.string());
  click("save-folder");
  EXPECT_EQ(wait_for("$('folder-msg').textContent"), saved);
  EXPECT_EQ(stored_settings()["install_dir"], folder.string());
  // The saved folder's refresh may still run.
  EXPECT_EQ(change_when_idle("folder-msg", "true", [] { click("default-folder"); }), saved);
  EXPECT_EQ(wait_for("$('folder').value === " + json((data_dir / "client").string()).dump() +
                     " && 'default'"),
            "default");
  EXPECT_EQ(stored_settings()["install_dir"], nullptr);

  // The demo account has a place on "test" but not on "dev".
  EXPECT_EQ(wait_for("shown('channel-row') && $('channel').options[2].disabled && "
                     "!$('channel').options[1].disabled && 'ready'"),
            "ready");
  // Each folder change starts a state refresh, and a channel cannot change
  // under a running job either.
  EXPECT_EQ(change_when_idle("channel-msg", "$('channel').value === 'pre-alpha'",
                             [] {
                               session->execute(R"(
                                 const channel = document.getElementById("channel");
                                 channel.value = "test";
                                 channel.dispatchEvent(new Event("change"));)");
                             }),
            saved);
  EXPECT_EQ(wait_for("$('channel-msg').textContent === " + saved_json +
                     " && $('channel-name').textContent === " +
                     json(wording::text("settings_channel_test")).dump() + " && 'test'"),
            "test");
  EXPECT_EQ(stored_settings()["channel"], "test");
  EXPECT_EQ(wait_for("shown('everywhere-row') && 'shown'"), "shown");
  screenshot("launcher-settings");

  // Escape leaves Settings, and Back does too.
  press_escape();
  EXPECT_EQ(wait_for("document.body.className === 'at-home' && document.activeElement.id"),
            "open-settings");
  click("open-settings");
  ASSERT_EQ(wait_for("document.body.className === 'in-settings' && 'open'"), "open");
  click("close-settings");
  EXPECT_EQ(wait_for("document.body.className === 'at-home' && shown('home') && 'home'"), "home");
}

TEST_F(Road, SigningOutEverywhereEndsTheSession) {
  click("open-settings");
  ASSERT_EQ(wait_for("shown('everywhere-row') && 'shown'"), "shown");
  click("sign-out-everywhere");
  const std::string signed_out = json(wording::text("state_signed_out")).dump();
  EXPECT_EQ(wait_for("document.body.className === 'at-home' && shown('signin') && "
                     "!shown('account-strip') && $('status-text').textContent === " +
                     signed_out + " && 'out'"),
            "out");
  // The sign-in panel says how it ended, as a note, not a failure.
  EXPECT_EQ(text_of("signin-msg"), wording::text("account_signed_out_everywhere"));
  EXPECT_EQ(session->execute("return document.getElementById('signin-msg').className;"), "msg");
  screenshot("launcher-signed-out-everywhere");
}

// Signed out by the strip's button while Settings is open: Settings no
// longer offers to sign out everywhere, and nothing says that sessions
// are ending.
TEST_F(Road, SigningOutWithSettingsOpenTakesAwaySignOutEverywhere) {
  type("email", world::kDemoEmail);
  type("password", world::kDemoPassword);
  click("signin-submit");
  wait_until_signed_in();
  click("open-settings");
  ASSERT_EQ(wait_for("document.body.className === 'in-settings' && shown('everywhere-row') && "
                     "'shown'"),
            "shown");
  click("sign-out");
  EXPECT_EQ(wait_for("!shown('account-strip') && !shown('everywhere-row') && 'gone'"), "gone");
  EXPECT_EQ(session->execute("return document.body.className;"), "in-settings");
  EXPECT_EQ(session->execute("return document.getElementById('account-msg').hidden;"), true);
  screenshot("launcher-settings-signed-out");
  click("close-settings");
  EXPECT_EQ(wait_for("shown('signin') && $('status-text').textContent === " +
                     json(wording::text("state_signed_out")).dump() + " && 'out'"),
            "out");
}

}  // namespace
}  // namespace launcher
