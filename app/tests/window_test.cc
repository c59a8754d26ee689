// The launcher as a player starts it: the real program under a private X
// server, driven through WebKitWebDriver, opening its one window on its own
// page, which shows the current view in the launcher's wording.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "launcher/core/log.h"
#include "private_desktop.h"
#include "testserver/server.h"
#include "webdriver.h"
#include "wording/wording.h"
#include "world/site.h"

namespace launcher {
namespace {

using webdriver::json;

webdriver::Driver* driver = nullptr;
std::filesystem::path data_dir;
// The local world's web site, serving its news feed.
testserver::Server* site = nullptr;

// A private home, a data folder of its own, a gateway on this machine that
// answers nothing and the local world's news feed, so the run touches
// neither the user's folders nor the network.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new webdriver::DesktopEnvironment(driver, [](const std::filesystem::path& home) {
      data_dir = home / "data";
      setenv("QN_DATA_DIR", data_dir.c_str(), 1);
      setenv("QN_GATEWAY", "http://127.0.0.1:9", 1);
      setenv("QN_DL_BASE", "http://127.0.0.1:9/", 1);
      site = new testserver::Server();
      site->serve_bytes(world::kRssFeedPath, world::devlog_rss());
      setenv("QN_NEWS_FEED", site->url(world::kRssFeedPath).c_str(), 1);
    }));

// Resolves once the status line reads arguments[0] and the page has made
// its last start-up query (the version line), or with what it reads after
// arguments[1] ms, so a page that never gets there says where it stopped.
constexpr const char* kWaitForStatus = R"(
  const [want, bound] = arguments;
  const done = arguments[arguments.length - 1];
  const started = Date.now();
  const check = () => {
    const status = document.getElementById("status-text");
    const about = document.getElementById("home-about");
    const text = status ? status.textContent : "";
    if ((text === want && about && about.textContent) || Date.now() - started > bound) done(text);
    else requestAnimationFrame(check);
  };
  check();)";

// Within the driver's bound for a script, so the page's own answer arrives.
constexpr auto kPageBoundMs = webdriver::kScriptBound.count() * 3 / 4;

constexpr const char* kInvoke = R"(
  const done = arguments[arguments.length - 1];
  quennith.core.invoke(arguments[0], arguments[1]).then(
      (value) => done({ok: value}), (error) => done({error: error}));)";

class LauncherWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(driver && driver->running()) << "WebKitWebDriver did not start";
    session = new webdriver::Session(*driver, QN_LAUNCHER_PROGRAM, {});
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(session->open()) << session->error(); }
  static json invoke(const std::string& command, const json& args = json::object()) {
    return session->execute_async(kInvoke, {command, args});
  }
  static webdriver::Session* session;
};

webdriver::Session* LauncherWindow::session = nullptr;

TEST_F(LauncherWindow, OpensOnItsPageShowingTheViewInItsWording) {
  // A gateway without a kept session: the refresh after the restore shows
  // the signed-out view.
  const std::string expected = wording::text("state_signed_out");
  ASSERT_EQ(session->execute_async(kWaitForStatus, {expected, kPageBoundMs}), expected);
  EXPECT_EQ(session->get("/url").value, "app://main/index.html");
  EXPECT_EQ(session->get("/title").value, "Quennith");
  json page = session->execute(R"(
    const play = document.getElementById("play");
    return {play: play.textContent, disabled: play.disabled,
            about: document.getElementById("home-about").textContent};)");
  EXPECT_EQ(page["play"], wording::text("action_sign_in"));
  EXPECT_EQ(page["disabled"], false);
  EXPECT_EQ(page["about"],
            wording::text_with("settings_about", {{"version", "0.1.1"}}) + " \u00b7 " +
                wording::text_with("settings_about_gateway", {{"gateway", "http://127.0.0.1:9"}}));

  EXPECT_TRUE(session->save_screenshot(std::filesystem::path(QN_ARTIFACT_DIR) /
                                       "launcher-main-window.png"));

  // The data folder of QN_DATA_DIR holds the log of this start.
  const std::string log = testsupport::read_file(log_file(data_dir));
  EXPECT_NE(log.find(" launcher 0.1.1 started\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" gateway http://127.0.0.1:9\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" page loaded\n"), std::string::npos) << log;
}

TEST_F(LauncherWindow, ThePageReachesTheCommandsThroughTheShell) {
  EXPECT_EQ(invoke("view")["ok"]["state"], "signed_out");
  EXPECT_EQ(invoke("account")["ok"]["state"], "signed_out");
  EXPECT_EQ(invoke("settings")["ok"]["gateway"], "http://127.0.0.1:9");
  EXPECT_EQ(invoke("nope"), (json{{"error", "Command nope not found"}}));
  EXPECT_EQ(invoke("set_close_on_play"),
            (json{{"error",
                   "invalid args `on` for command `set_close_on_play`: command set_close_on_play "
                   "missing required key on"}}));
  EXPECT_EQ(invoke("set_bandwidth", {{"limit", 1048576}}), (json{{"ok", nullptr}}));
}

// The benchmarks' probe of the main loop: answered by the window's shell
// itself (the launcher has no such command), first with nothing measured,
// then with the turns since and the longest interval between them, split
// into the main thread's running, waiting for a core and sleeping.
TEST_F(LauncherWindow, AnAutomationBuildMeasuresItsMainLoopsTurns) {
  const json nothing_yet = {{"longest_ms", 0.0}, {"turns", 0},
                            {"running_ms", 0.0}, {"waiting_for_core_ms", 0.0},
                            {"asleep_ms", 0.0},  {"longest_asleep_ms", 0.0}};
  EXPECT_EQ(invoke("automation_main_loop_gap"), (json{{"ok", nothing_yet}}));
  json read;
  for (int tries = 0; tries < 1000; ++tries) {
    read = invoke("automation_main_loop_gap");
    if (read["ok"]["turns"].get<int>() > 0) break;
  }
  const json& gap = read["ok"];
  EXPECT_GT(gap["turns"].get<int>(), 0) << read.dump();
  EXPECT_GT(gap["longest_ms"].get<double>(), 0.0) << read.dump();
  // The three parts make up the interval: the sleep is what the other two
  // leave. The kernel brings a running thread's account up to date at its
  // ticks, so the parts may pass the interval by up to one.
  const double longest = gap["longest_ms"].get<double>();
  const double parts = gap["running_ms"].get<double>() + gap["waiting_for_core_ms"].get<double>() +
                       gap["asleep_ms"].get<double>();
  EXPECT_GE(parts, longest - 0.01) << read.dump();
  EXPECT_LE(parts, longest + 10.0) << read.dump();
  EXPECT_GE(gap["longest_asleep_ms"].get<double>(), gap["asleep_ms"].get<double>()) << read.dump();
}

// A script that resolves with the value of `expression`, over $ (the
// element of an id), once it is truthy, or with null after arguments[0] ms.
std::string until(const std::string& expression) {
  return R"(
    const [bound] = arguments;
    const done = arguments[arguments.length - 1];
    const started = Date.now();
    const $ = (id) => document.getElementById(id);
    const check = () => {
      let value = null;
      try { value = ()" +
         expression + R"(); } catch (e) { value = null; }
      if (value) done(value);
      else if (Date.now() - started > bound) done(null);
      else requestAnimationFrame(check);
    };
    check();)";
}

TEST_F(LauncherWindow, AfterSaveTheFolderShowsItsEndAndSavedGoesAtTheNextAction) {
  const std::string signed_out = wording::text("state_signed_out");
  ASSERT_EQ(session->execute_async(kWaitForStatus, {signed_out, kPageBoundMs}), signed_out);
  const auto click = [](const std::string& id) {
    auto found = session->post("/element", {{"using", "css selector"}, {"value", "#" + id}});
    ASSERT_TRUE(found.ok() && found.value.is_object() && !found.value.empty()) << id;
    const std::string handle = found.value.begin().value().get<std::string>();
    ASSERT_TRUE(session->post("/element/" + handle + "/click").ok()) << id;
  };
  const auto wait_for = [](const std::string& expression) {
    return session->execute_async(until(expression), {kPageBoundMs});
  };
  const std::string saved = json(wording::text("settings_saved")).dump();
  const std::filesystem::path folder =
      data_dir / "games" / "a-folder-whose-name-is-longer-than-its-field-is-wide";

  click("open-settings");
  ASSERT_EQ(wait_for("document.body.className === 'in-settings'"), true);
  click("folder");
  session->execute("document.getElementById('folder').value = '';");
  auto field = session->post("/element", {{"using", "css selector"}, {"value", "#folder"}});
  ASSERT_TRUE(field.ok());
  ASSERT_TRUE(session
                  ->post("/element/" + field.value.begin().value().get<std::string>() + "/value",
                         {{"text", folder.string()}})
                  .ok());
  click("save-folder");
  ASSERT_EQ(wait_for("$('folder-msg').textContent === " + saved), true);
  // The field holds the stored path and shows its end, as it did while the
  // player typed it.
  EXPECT_EQ(wait_for("$('folder').value === " + json(folder.string()).dump() +
                     " && $('folder').scrollWidth > $('folder').clientWidth && "
                     "$('folder').scrollLeft + $('folder').clientWidth >= "
                     "$('folder').scrollWidth - 1"),
            true)
      << session
             ->execute(R"(
        const f = document.getElementById("folder");
        return [f.value, f.scrollLeft, f.clientWidth, f.scrollWidth];)")
             .dump();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(session->save_screenshot(std::filesystem::path(QN_ARTIFACT_DIR) /
                                       "launcher-settings-folder-saved.png"));

  // An action that saves nothing lets "Saved." go.
  click("close-on-play");
  EXPECT_EQ(
      wait_for("$('folder-msg').textContent === '' && $('option-msg').textContent === " + saved),
      true);
  click("close-on-play");
  click("close-settings");
}

// The update feed lies on the built-in download server, which this machine
// cannot reach: the check at start says so, and a look the player asks for
// says that it looks, then, once its check is over, the same again.
TEST_F(LauncherWindow, LookingForAnUpdateSaysSoThenTellsTheOutcome) {
  const std::string signed_out = wording::text("state_signed_out");
  ASSERT_EQ(session->execute_async(kWaitForStatus, {signed_out, kPageBoundMs}), signed_out);
  const auto wait_for = [](const std::string& expression) {
    return session->execute_async(until(expression), {kPageBoundMs});
  };
  const std::string away = json(wording::text("state_offline")).dump();
  auto found = session->post("/element", {{"using", "css selector"}, {"value", "#open-settings"}});
  ASSERT_TRUE(found.ok());
  session->post("/element/" + found.value.begin().value().get<std::string>() + "/click");
  ASSERT_EQ(wait_for("$('settings-update').textContent === " + away), true);

  // The click and the look at the line happen in one turn of the page.
  const json looked = session->execute(R"(
    document.getElementById("check-update").click();
    return document.getElementById("settings-update").textContent;)");
  EXPECT_EQ(looked, wording::text("settings_update_checking"));
  EXPECT_EQ(wait_for("$('settings-update').textContent === " + away), true)
      << "the outcome never came";
  EXPECT_NE(testsupport::read_file(log_file(data_dir)).find(" launcher update: "),
            std::string::npos);
  session->execute("document.getElementById('close-settings').click();");
}

// The news list once it holds five items (or what it holds after
// arguments[0] ms): each row's title and whether the title is a link that
// opens.
constexpr const char* kWaitForNews = R"(
  const [bound] = arguments;
  const done = arguments[arguments.length - 1];
  const started = Date.now();
  const check = () => {
    const rows = [...document.querySelectorAll("#news-list > li")];
    if (rows.length === 5 || Date.now() - started > bound) {
      done(rows.map((row) => ({title: row.querySelector(".news-title").textContent,
                               opens: row.querySelector("button.news-title") !== null})));
    } else {
      requestAnimationFrame(check);
    }
  };
  check();)";

TEST_F(LauncherWindow, ShowsTheSitesNewsWithLinksOnlyWhereTheyMayOpen) {
  const json rows = session->execute_async(kWaitForNews, {kPageBoundMs});
  ASSERT_EQ(rows.size(), 5u) << rows.dump();
  EXPECT_EQ(rows[0]["title"], "Patch 0.1.1: the northern pass reopens");
  EXPECT_EQ(rows[1]["title"], "Houses & their banners");
  std::vector<bool> opens;
  for (const json& row : rows) opens.push_back(row["opens"].get<bool>());
  // The fourth links to another host, the fifth to an account page.
  EXPECT_EQ(opens, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(invoke("news")["ok"]["items"].size(), 5u);
  // Kept for an offline start.
  EXPECT_TRUE(std::filesystem::exists(data_dir / "news.json"));
  EXPECT_EQ(site->requests(world::kRssFeedPath), 1u);
}

}  // namespace
}  // namespace launcher
