// The shell in a real WebKitGTK window under Xvfb, driven through
// WebKitWebDriver the way a user would meet it: the launcher's own page and
// a test page that carries inline code the policy must refuse.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "owned_process.h"
#include "private_desktop.h"
#include "wait_until.h"
#include "webdriver.h"
#include "wording/wording.h"
#include "x11_window.h"

namespace {

using webdriver::json;

webdriver::Driver* driver = nullptr;

// WebDriver reaches the window only in a build that lets it in; elsewhere
// the driven tests say so at once rather than wait for a session that
// never comes.
#if defined(QN_AUTOMATION) && QN_AUTOMATION
constexpr bool kDriven = true;
#else
constexpr bool kDriven = false;
#endif
constexpr const char* kNotDriven =
    "this build lets no WebDriver into the window: configure with -DQN_AUTOMATION=ON";

// A private home, display and driver for the whole program, so the test
// leaves nothing in the real home.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new webdriver::DesktopEnvironment(driver));

// Resolves with the status line once the page has finished its start (the
// version line comes from its last query).
constexpr const char* kWaitForView = R"(
  const done = arguments[arguments.length - 1];
  const check = () => {
    const status = document.getElementById("status-text");
    const about = document.getElementById("home-about");
    if (status && status.textContent && about && about.textContent) done(status.textContent);
    else requestAnimationFrame(check);
  };
  check();)";

// invoke(arguments[0], arguments[1]) -> {ok: value} or {error: text}.
constexpr const char* kInvoke = R"(
  const done = arguments[arguments.length - 1];
  quennith.core.invoke(arguments[0], arguments[1]).then(
      (value) => done({ok: value}), (error) => done({error: error}));)";

class LauncherWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!kDriven) return;
    ASSERT_TRUE(driver && driver->running()) << "WebKitWebDriver did not start";
    session = new webdriver::Session(*driver, QN_SHELLHOST, {"--automation"});
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    if (!kDriven) GTEST_SKIP() << kNotDriven;
    ASSERT_TRUE(session->open()) << session->error();
    ASSERT_EQ(session->execute_async(kWaitForView), "Ready to play");
  }
  static json invoke(const std::string& command, const json& args = json::object()) {
    return session->execute_async(kInvoke, {command, args});
  }
  static webdriver::Session* session;
};

webdriver::Session* LauncherWindow::session = nullptr;

TEST_F(LauncherWindow, ThePageLoadsUnderThePolicyAndDrawsTheView) {
  EXPECT_EQ(session->get("/url").value, "app://main/index.html");
  EXPECT_EQ(session->get("/title").value, "Quennith");
  json page = session->execute(R"(
    const play = document.getElementById("play");
    return {
      play: play.textContent,
      disabled: play.disabled,
      styled: getComputedStyle(play).minWidth,
      about: document.getElementById("home-about").textContent,
      world: document.getElementById("world").textContent,
      frozen: Object.isFrozen(quennith) && Object.isFrozen(quennith.core),
    };)");
  EXPECT_EQ(page["play"], "Play");
  EXPECT_EQ(page["disabled"], false);
  EXPECT_EQ(page["styled"], "260px") << "the style sheet was refused";
  EXPECT_EQ(page["about"], wording::text_with("settings_about", {{"version", QN_VERSION}}));
  EXPECT_EQ(page["world"], "The world is open");
  EXPECT_EQ(page["frozen"], true);

  // Nothing on the network: a request from the page breaks connect-src.
  EXPECT_EQ(session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    document.addEventListener("securitypolicyviolation",
                              (e) => done(e.effectiveDirective), {once: true});
    fetch("http://127.0.0.1:9/").catch(() => setTimeout(() => done("not refused"), 5000));)"),
            "connect-src");

  const std::filesystem::path picture =
      std::filesystem::path(QN_ARTIFACT_DIR) / "launcher-window.png";
  ASSERT_TRUE(session->save_screenshot(picture));
  EXPECT_GT(std::filesystem::file_size(picture), 1000u);
}

TEST_F(LauncherWindow, InvokeRepliesNowOrLater) {
  EXPECT_EQ(invoke("echo", {{"a", {1, "x"}}, {"b", nullptr}}),
            (json{{"ok", {{"a", {1, "x"}}, {"b", nullptr}}}}));
  EXPECT_EQ(invoke("later", {{"ms", 200}}), (json{{"ok", "later"}}));
  EXPECT_EQ(invoke("fail"), (json{{"error", "it failed"}}));
  EXPECT_EQ(invoke("no_reply"), (json{{"error", "command no_reply gave no reply"}}));
  EXPECT_EQ(invoke("bad_reply"), (json{{"error", "the reply is not JSON"}}));
  // What JSON cannot carry is dropped on the way instead of hanging the call.
  EXPECT_EQ(session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    quennith.core.invoke("echo", {f: () => 1, n: NaN, d: new Date(0)}).then(done, done);)"),
            (json{{"d", "1970-01-01T00:00:00.000Z"}, {"n", nullptr}}));
}

// WebKit lets go of the JavaScript context that reads the page's messages
// ten seconds after its last use; the window must live on past that.
TEST_F(LauncherWindow, TheWindowOutlivesAQuietSpell) {
  ASSERT_EQ(invoke("echo"), (json{{"ok", json::object()}}));
  std::this_thread::sleep_for(std::chrono::seconds(12));
  EXPECT_EQ(invoke("echo", {{"after", true}}), (json{{"ok", {{"after", true}}}}));
}

TEST_F(LauncherWindow, UnknownCommandsAndUngrantedShellOperationsAreRefused) {
  EXPECT_EQ(invoke("nope"), (json{{"error", "Command nope not found"}}));
  EXPECT_EQ(
      invoke("plugin:window|minimize"),
      (json{{"error", "plugin:window|minimize not allowed: the page holds no grant for it"}}));
  EXPECT_EQ(invoke("plugin:app|version"),
            (json{{"error", "plugin:app|version not allowed: the page holds no grant for it"}}));
  // The granted operations work: the page can emit to its own listeners.
  EXPECT_EQ(session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    quennith.event.listen("ping", (e) => done(e.payload))
        .then(() => quennith.event.emit("ping", {x: 1}));)"),
            (json{{"x", 1}}));
  // emit_to reaches window "main" and no other.
  EXPECT_EQ(session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    const heard = [];
    (async () => {
      await quennith.event.listen("to", (e) => heard.push(e.payload));
      await quennith.event.listen("end", () => done(heard));
      await quennith.event.emitTo("other", "to", "other");
      await quennith.event.emitTo("main", "to", "main");
      await quennith.event.emit("end", null);
    })();)"),
            (json{"main"}));
}

TEST_F(LauncherWindow, EventsFromAWorkerThreadArriveInOrderAsData) {
  EXPECT_EQ(session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    const seen = [];
    quennith.event.listen("tick", (e) => {
      seen.push(e.payload.n);
      if (seen.length === 50) done(seen.every((n, i) => n === i));
    }).then(() => quennith.core.invoke("emit_from_worker", {event: "tick", count: 50}));)"),
            true);

  // A payload that would act as code or set a prototype if it were spliced
  // into script text stays plain data.
  json data = session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    const raw = '{"__proto__":{"polluted":true},"text":"</script><b>x</b>"}';
    quennith.event.listen("data", (e) => done({
      own: Object.keys(e.payload), polluted: e.payload.polluted === undefined,
      text: e.payload.text, global: ({}).polluted === undefined,
    })).then(() => quennith.core.invoke("emit_from_worker", {event: "data", raw}));)");
  EXPECT_EQ(data["own"], (json{"__proto__", "text"}));
  EXPECT_EQ(data["polluted"], true);
  EXPECT_EQ(data["global"], true);
  EXPECT_EQ(data["text"], "</script><b>x</b>");

  // After unlisten, the handler hears nothing more.
  EXPECT_EQ(session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    let gone = 0;
    (async () => {
      const stop = await quennith.event.listen("gone", () => { gone += 1; });
      await stop();
      await quennith.event.listen("after", () => done(gone));
      await quennith.core.invoke("emit_from_worker", {event: "gone", count: 3});
      await quennith.core.invoke("emit_from_worker", {event: "after", count: 1});
    })();)"),
            0);
}

TEST_F(LauncherWindow, NavigationAwayAndNewWindowsAreRefused) {
  json result = session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    window.stayed = 42;
    const opened = window.open("https://example.com/");
    location.assign("https://example.com/");
    setTimeout(() => done({opened: opened === null}), 500);)");
  EXPECT_EQ(result["opened"], true);
  EXPECT_EQ(session->get("/url").value, "app://main/index.html");
  EXPECT_EQ(session->execute("return window.stayed;"), 42) << "the document was replaced";
  EXPECT_EQ(session->get("/window/handles").value.size(), 1u);
}

TEST_F(LauncherWindow, TheWindowIsCentredTitledAndHasItsMinimum) {
  xwindow::Facts facts = xwindow::find("Quennith");
  ASSERT_TRUE(facts.found) << "no top-level window titled Quennith";
  EXPECT_EQ(facts.width, 1180);
  EXPECT_EQ(facts.height, 720);
  EXPECT_EQ(facts.min_width, 1024);
  EXPECT_EQ(facts.min_height, 640);
  // The launcher's icon reached the window: the gold disc at the centre of
  // its 32x32 image (0xAARRGGBB).
  EXPECT_EQ(facts.icon_32_centre, 0xffd4af37u);
  EXPECT_EQ(facts.x, (facts.screen_width - 1180) / 2);
  EXPECT_EQ(facts.y, (facts.screen_height - 720) / 2);
  // The desktop links the window to the installed desktop entry by this
  // name, the entry's StartupWMClass.
  EXPECT_EQ(facts.class_instance, "com.quennith.launcher");
  EXPECT_EQ(facts.class_name, "com.quennith.launcher");

  json rect = session->get("/window/rect").value;
  EXPECT_EQ(rect["width"], 1180);
  EXPECT_EQ(rect["height"], 720);
  session->post("/window/rect", {{"width", 800}, {"height", 500}});
  rect = session->get("/window/rect").value;
  EXPECT_GE(rect["width"].get<int>(), 1024);
  EXPECT_GE(rect["height"].get<int>(), 640);
  session->post("/window/rect", {{"width", 1180}, {"height", 720}});
}

// A start never flashes a light window before the dark page: 100 ms after
// the window maps, long before the page has drawn, the window is already in
// the page's background colour.
TEST(FirstFrame, TheWindowIsDarkFromTheMomentItMaps) {
  std::optional<desktop::OwnedProcess> host;
  const xwindow::Picture picture =
      xwindow::picture_after_map([&] { host.emplace(QN_SHELLHOST, std::vector<std::string>{}); },
                                 std::chrono::milliseconds(100));
  ASSERT_TRUE(host && host->started()) << (host ? host->error() : "");
  ASSERT_GT(picture.width, 0) << "no window was mapped";
  EXPECT_TRUE(picture.save_png(std::string(QN_ARTIFACT_DIR) + "/first-frame-100ms.png"));
  // Dark: no channel above 0x40 (the page's background is #07080d, the top
  // of its gradient #111427; a theme's window face is near 0xf0). The page
  // may have drawn its emblem and texts already on a fast machine, so only
  // nearly every pixel must be dark.
  std::size_t light = 0;
  const std::size_t pixels = picture.rgb.size() / 3;
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto* p = &picture.rgb[3 * i];
    if (p[0] > 0x40 || p[1] > 0x40 || p[2] > 0x40) ++light;
  }
  EXPECT_LT(light, pixels / 20) << light << " of " << pixels << " pixels are light";
  host->stop();
}

// The desktop session's end, or the script that started the launcher, asks
// it to stop with SIGTERM (a terminal with SIGINT): the window closes as if
// the player had closed it and the program ends by its own way out, with 0,
// rather than being cut off by the signal.
TEST(WindowSignals, TermAndIntCloseTheWindowAndTheProgramEndsWithZero) {
  for (const int signal : {SIGTERM, SIGINT}) {
    std::optional<desktop::OwnedProcess> host;
    const xwindow::Picture picture =
        xwindow::picture_after_map([&] { host.emplace(QN_SHELLHOST, std::vector<std::string>{}); },
                                   std::chrono::milliseconds(0));
    ASSERT_TRUE(host && host->started()) << (host ? host->error() : "");
    ASSERT_GT(picture.width, 0) << "no window was mapped";
    host->signal(signal);
    ASSERT_TRUE(desktop::wait_until(std::chrono::seconds(60), [&] { return host->ended(); }))
        << "the program did not end after signal " << signal;
    EXPECT_EQ(host->error(), std::string(QN_SHELLHOST) + " ended: it exited with code 0");
  }
}

class TestPageWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!kDriven) return;
    ASSERT_TRUE(driver && driver->running()) << "WebKitWebDriver did not start";
    session = new webdriver::Session(*driver, QN_SHELLHOST, {"--automation", "--page", "test"});
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    if (!kDriven) GTEST_SKIP() << kNotDriven;
    ASSERT_TRUE(session->open()) << session->error();
  }
  static webdriver::Session* session;
};

webdriver::Session* TestPageWindow::session = nullptr;

std::string element(webdriver::Session& session, const std::string& css) {
  auto found = session.post("/element", {{"using", "css selector"}, {"value", css}});
  if (!found.ok() || !found.value.is_object() || found.value.empty()) return "";
  return found.value.begin().value().get<std::string>();
}

TEST_F(TestPageWindow, InlineScriptsAndHandlersDoNotRun) {
  json page = session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    const check = () => window.moduleRan ? done({
      inline: window.inlineRan === undefined,
      colour: getComputedStyle(document.getElementById("marker")).color,
    }) : requestAnimationFrame(check);
    check();)");
  EXPECT_EQ(page["inline"], true) << "an inline script ran";
  EXPECT_EQ(page["colour"], "rgb(1, 2, 3)");

  std::string button = element(*session, "#inline");
  ASSERT_FALSE(button.empty());
  ASSERT_TRUE(session->post("/element/" + button + "/click").ok());
  // The refusal is reported as a violation; a handler that ran would have
  // run during the click.
  json after = session->execute_async(R"(
    const done = arguments[arguments.length - 1];
    const check = () => window.handlerRan !== undefined || window.violations.length > 0
        ? done({handler: window.handlerRan === undefined, violations: window.violations})
        : setTimeout(check, 20);
    check();)");
  EXPECT_EQ(after["handler"], true) << "an inline handler ran";
  ASSERT_TRUE(after["violations"].is_array());
  EXPECT_FALSE(after["violations"].empty());
  for (const auto& directive : after["violations"]) {
    EXPECT_EQ(directive.get<std::string>().rfind("script-src", 0), 0u) << directive;
  }
}

TEST_F(TestPageWindow, AClickOnALinkToAnotherOriginLeavesThePage) {
  std::string link = element(*session, "#away");
  ASSERT_FALSE(link.empty());
  session->execute("window.stayed = 7;");
  session->post("/element/" + link + "/click");
  session->execute_async("setTimeout(arguments[0], 500);");
  EXPECT_EQ(session->get("/url").value, "app://main/index.html");
  EXPECT_EQ(session->execute("return window.stayed;"), 7);
}

}  // namespace
