// Start-up up to the window, in-process: what the log says and in which
// order for each way of choosing the gateway and the pairing page, the
// launcher update chosen for this start, and the set-up hook.

#include <gtest/gtest.h>

#include <map>

#include "core_fixture.h"
#include "gateway/address.h"
#include "gateway/error.h"
#include "launcher/page/views.h"
#include "launcher/top/startup.h"
#include "platform/testsupport/map_environment.h"
#include "url/url.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using testsupport::TempFolder;
using Strings = std::vector<std::string>;

// Expected messages are written without the time in front, because log_of cuts it off.
constexpr const char* kStarted = "launcher 0.1.1 started";
constexpr const char* kProduction = "gateway https://api.quennith.example";

// Returns the messages of the log in order. Each line starts with a 20-character time and a space,
// so the message begins at offset 21 and runs to the line feed: "dddd-dd-ddTdd:dd:ddZ launcher
// 0.1.1 started" gives "launcher 0.1.1 started". An empty log gives an empty list.
Strings log_of(const std::filesystem::path& data_dir) {
  Strings messages;
  const std::string log = testsupport::read_file(log_file(data_dir));
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    messages.push_back(log.substr(at + 21, end - at - 21));
    at = end + 1;
  }
  return messages;
}

// An update kept and chosen for this start, and an installer that starts.
struct FakeUpdate {
  // The defaults describe the case in which the installer starts; a test changes just the field
  // that leads elsewhere.
  bool chosen = true;
  std::optional<std::string> config_error;
  std::optional<UpdaterError> resume_error;
  bool kept = true;
  bool game_runs = false;
  std::optional<std::string> game_check_error;
  std::optional<UpdaterError> installer_error;
  int installers_started = 0;

  // The steps hold a pointer to this object, so it must outlive them. They read the fields when
  // they are called, not when they are made.
  UpdateOnStartSteps steps() {
    UpdateOnStartSteps s;
    s.config = [this](const std::filesystem::path& data_dir,
                      std::string_view feed) -> base::Result<UpdaterConfig, std::string> {
      if (config_error) return base::fail(*config_error);
      UpdaterConfig config;
      config.launcher_dir = data_dir / "launcher";
      // The feed passed in ends up as the updater's channel.
      config.channel = std::string(feed);
      return config;
    };
    s.chosen = [this](const std::filesystem::path&) { return chosen; };
    s.resume =
        [this](const UpdaterConfig&) -> base::Result<std::optional<KeptUpdate>, UpdaterError> {
      if (resume_error) return base::fail(*resume_error);
      // An empty optional is a success that means no update is kept, unlike resume_error, which is
      // a failure.
      if (!kept) return std::optional<KeptUpdate>();
      KeptUpdate update;
      update.release.version = "0.2.0";
      return std::optional<KeptUpdate>(std::move(update));
    };
    s.game_running = [this](const StartupState&) -> base::Result<bool, std::string> {
      if (game_check_error) return base::fail(*game_check_error);
      return game_runs;
    };
    s.start_installer = [this](const UpdaterConfig&,
                               const KeptUpdate&) -> base::Result<void, UpdaterError> {
      if (installer_error) return base::fail(*installer_error);
      // Counted after the error check, so a failed start leaves the count at 0.
      ++installers_started;
      return {};
    };
    return s;
  }
};

// The outcome of one start: launch is empty when the installer took over, while the log is filled
// in either case.
struct StartRun {
  std::optional<Launch> launch;
  Strings log;
};

// Runs prepare_launch in this process on a fresh data folder and collects its result and log. The
// log is read while the temporary folder is still in scope.
StartRun start(const std::map<std::string, std::string>& variables,
               const std::string& settings_json, FakeUpdate& update,
               const Strings& args = {"quennith-launcher"}) {
  TempFolder temp;
  // Empty text means no launcher.json at all, as on a first run. To test empty settings, pass
  // "{}".
  if (!settings_json.empty()) testsupport::write_file(temp.path() / "launcher.json", settings_json);
  platform::MapEnvironment env(variables);
  // Set after the caller's variables, so a test cannot point the run at another folder.
  env.set("QN_DATA_DIR", temp.path().string());
  StartRun run;
  run.launch = prepare_launch(args, env, update.steps());
  run.log = log_of(temp.path());
  if (run.launch) {
    EXPECT_EQ(run.launch->st->core.data_dir, temp.path());
  }
  return run;
}

// Takes the reason from the gateway code itself, so the expected log follows its wording. Use it
// only with an address that new_gateway refuses, since the error is read without a check.
std::string refusal(std::string_view address) {
  return gateway::new_gateway(address).error().message();
}

TEST(StartupGateway, TheLogNamesTheChoiceAndEveryNoticeBeforeIt) {
  const std::string rule = "a pair page on this machine, for a gateway on this machine";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string settings;
    Strings log;
  };
  const Case cases[] = {
      {"nothing chosen", {}, "", {kStarted, kProduction}},
      {"the variable",
       {{"QN_GATEWAY", "http://127.0.0.1:8080"}},
       "",
       {kStarted, "gateway http://127.0.0.1:8080"}},
      {"the variable over the setting",
       {{"QN_GATEWAY", "http://localhost:8081/"}},
       R"({"gateway": "http://localhost:7000"})",
       {kStarted, "gateway http://localhost:8081"}},
      {"a blank variable counts as unset",
       {{"QN_GATEWAY", " \t "}},
       R"({"gateway": "http://localhost:7000/"})",
       {kStarted, "gateway http://localhost:7000"}},
      {"a blank variable without a setting", {{"QN_GATEWAY", "  "}}, "", {kStarted, kProduction}},
      {"a variable that is not UTF-8",
       {{"QN_GATEWAY", "http://localhost:1/\xff"}},
       R"({"gateway": "http://[::1]:7001"})",
       {kStarted, "gateway http://[::1]:7001"}},
      {"a refused setting",
       {},
       R"({"gateway": "ftp://files.example"})",
       {kStarted,
        "the gateway address was refused (" + refusal("ftp://files.example") +
            "); using production",
        kProduction}},
      {"an empty setting is used and refused",
       {},
       R"({"gateway": ""})",
       {kStarted, "the gateway address was refused (" + refusal("") + "); using production",
        kProduction}},
      {"a pair page with production",
       {},
       R"({"pair_page": "http://localhost:5173/pair"})",
       {kStarted, "pair_page is ignored: the production pairing page is compiled in", kProduction}},
      {"a local pair page",
       {{"QN_GATEWAY", "http://127.0.0.1:8080"}},
       R"({"pair_page": "  http://localhost:5173/pair  "})",
       {kStarted, "gateway http://127.0.0.1:8080"}},
      {"a pair page with a query",
       {{"QN_GATEWAY", "http://127.0.0.1:8080"}},
       R"({"pair_page": "http://localhost:5173/pair?x=1"})",
       {kStarted,
        "pair_page was refused (the gateway address is not usable: " + rule +
            "); browser sign-in opens no page",
        "gateway http://127.0.0.1:8080"}},
      {"a pair page elsewhere",
       {{"QN_GATEWAY", "http://127.0.0.1:8080"}},
       R"({"pair_page": "https://play.example/pair"})",
       {kStarted,
        "pair_page was refused (the gateway address is not usable: " + rule +
            "); browser sign-in opens no page",
        "gateway http://127.0.0.1:8080"}},
      {"a pair page that does not read",
       {{"QN_GATEWAY", "http://127.0.0.1:8080"}},
       R"({"pair_page": "http://local host:5173/"})",
       {kStarted,
        "pair_page was refused (the gateway address is not usable: " +
            std::string(url::parse("http://local host:5173/").error().message()) +
            "); browser sign-in opens no page",
        "gateway http://127.0.0.1:8080"}},
  };
  for (const Case& c : cases) {
    FakeUpdate update;
    // The fake's default is a chosen update, which would end the start before a gateway is picked.
    update.chosen = false;
    const StartRun run = start(c.env, c.settings, update);
    ASSERT_TRUE(run.launch) << c.name;
    EXPECT_EQ(run.log, c.log) << c.name;
    // Even a refused address or pair page leaves a usable gateway object behind.
    ASSERT_NE(run.launch->st->core.gateway, nullptr) << c.name;
  }
}

TEST(StartupGateway, AUsablePairPageBecomesTheGatewaysAndTheFirstViewWaits) {
  FakeUpdate update;
  update.chosen = false;
  const StartRun run = start({{"QN_GATEWAY", "http://127.0.0.1:8080"}},
                             R"({"pair_page": "http://[::1]:5173/pair"})", update);
  ASSERT_TRUE(run.launch);
  const Shared& st = *run.launch->st;
  ASSERT_TRUE(st.core.gateway->pair_page());
  EXPECT_EQ(st.core.gateway->pair_page()->href(), "http://[::1]:5173/pair");
  // This is the state before app_setup runs: the first view is shown, nobody is signed in and no
  // job holds the flag.
  EXPECT_EQ(st.page.view(), checking_view());
  EXPECT_EQ(st.account.account_view(), AccountView{});
  EXPECT_FALSE(st.account.session_token());
  EXPECT_FALSE(st.jobs.job_running());
}

TEST(StartupUpdate, EachOutcomeOfTheUpdateChosenForThisStart) {
  struct Case {
    const char* name;
    std::function<void(FakeUpdate&)> setup;
    Strings log;
    bool handed_over;
  };
  const std::string later = "launcher update on start: the game is running; later";
  // A missing configuration and a missing update leave no trace in the log, not even "bad feed".
  // Other failures add one line and the start goes on to the gateway. A failed game check is
  // logged but does not hold back the installer. When the installer starts, the gateway line is
  // absent because the start ends there.
  const Case cases[] = {
      {"not chosen", [](FakeUpdate& u) { u.chosen = false; }, {kStarted, kProduction}, false},
      {"no configuration",
       [](FakeUpdate& u) { u.config_error = "bad feed"; },
       {kStarted, kProduction},
       false},
      {"nothing kept", [](FakeUpdate& u) { u.kept = false; }, {kStarted, kProduction}, false},
      {"resuming fails",
       [](FakeUpdate& u) { u.resume_error = UpdaterError::mismatch("sha256"); },
       {kStarted, "launcher update on start: the installer does not match the signed feed (sha256)",
        kProduction},
       false},
      {"the game runs",
       [](FakeUpdate& u) { u.game_runs = true; },
       {kStarted, later, kProduction},
       false},
      {"the installer does not start",
       [](FakeUpdate& u) {
         // The expected text asks platform for the message of code 8 as well, so the test does not
         // depend on how the system words it.
         u.installer_error = UpdaterError::io("starting /u/QuennithSetup-0.2.0.exe",
                                              platform::OsError::from_code(8));
       },
       {kStarted,
        "launcher update on start: starting /u/QuennithSetup-0.2.0.exe: " +
            platform::os_error_text(8),
        kProduction},
       false},
      {"installed",
       [](FakeUpdate&) {},
       {kStarted, "launcher update on start: installing 0.2.0"},
       true},
      {"installed without the game check",
       [](FakeUpdate& u) { u.game_check_error = "no install folder"; },
       {kStarted, "launcher update on start: no install folder",
        "launcher update on start: installing 0.2.0"},
       true},
  };
  for (const Case& c : cases) {
    FakeUpdate update;
    c.setup(update);
    const StartRun run = start({}, "", update);
    EXPECT_EQ(run.log, c.log) << c.name;
    // No launch is returned exactly when the installer has taken over.
    EXPECT_EQ(!run.launch, c.handed_over) << c.name;
    EXPECT_EQ(update.installers_started, c.handed_over ? 1 : 0) << c.name;
  }
}

TEST(StartupUpdate, AStartAtSignInNeverInstalls) {
  FakeUpdate update;
  // The fake is left at its defaults, so the argument alone must keep the installer from starting.
  const StartRun run = start({}, "", update, {"quennith-launcher", "--at-sign-in"});
  ASSERT_TRUE(run.launch);
  EXPECT_TRUE(run.launch->at_sign_in);
  EXPECT_EQ(update.installers_started, 0);
  EXPECT_EQ(run.log, (Strings{kStarted, kProduction}));
}

TEST(StartupUpdate, OnlyTheExactArgumentMeansSignIn) {
  // The argument counts in any position, the first included, and is compared byte for byte:
  // another case, an added value, a leading space or a trailing byte makes it something else. An
  // empty list is an ordinary start.
  const std::pair<Strings, bool> cases[] = {
      {{"--at-sign-in"}, true},
      {{"/opt/q/quennith-launcher", "--other", "--at-sign-in"}, true},
      {{"quennith-launcher", "--At-Sign-In"}, false},
      {{"quennith-launcher", "--at-sign-in=1"}, false},
      {{"quennith-launcher", " --at-sign-in"}, false},
      {{"quennith-launcher", "--at-sign-in\xff"}, false},
      {{}, false},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(started_at_sign_in(args), expected) << (args.empty() ? "" : args.back());
  }
  // With the argument in the wrong case the start is an ordinary one, so the chosen update is
  // installed and no launch comes back.
  FakeUpdate update;
  const StartRun run = start({}, "", update, {"quennith-launcher", "--AT-SIGN-IN"});
  EXPECT_FALSE(run.launch);
  EXPECT_EQ(update.installers_started, 1);
}

// Keeps the thread bodies unrun, so a test can run one itself.
struct Started {
  // Entries with the same index in both lists belong to the same thread.
  Strings names;
  std::vector<platform::ThreadBody> bodies;
  // The starter writes into this object, so the object must outlive it. The thread kind is
  // ignored.
  ThreadStarter starter() {
    return [this](std::string name, ThreadKind /*kind*/, platform::ThreadBody body) {
      names.push_back(std::move(name));
      bodies.push_back(std::move(body));
    };
  }
};

TEST(AppSetup, StartsTheThreadsInOrderAndMinimizesAtSignIn) {
  for (bool at_sign_in : {false, true}) {
    testing::CoreFixture f;
    Started started;
    app_setup(at_sign_in, f.app(), f.st(), started.starter());
    // The order of this list is part of the check, and no body has run at this point.
    EXPECT_EQ(started.names,
              (Strings{"restore", "world", "access-watch", "launcher-update", "news"}));
    // The restore thread was handed the job flag.
    EXPECT_TRUE(f.shared().jobs.job_running());
    // The window is minimized once at sign-in and not at all otherwise.
    EXPECT_EQ(f.recorder().minimized(), at_sign_in ? 1 : 0);
  }
}

TEST(AppSetup, WithoutAGatewayTheRestoreSaysSoRefreshesAndFreesTheFlag) {
  testing::CoreFixture f;
  Started started;
  app_setup(false, f.app(), f.st(), started.starter());
  // The first body is the restore thread's. Run here on the test's own thread, it has finished,
  // with its events recorded, before the checks below.
  started.bodies.front()();
  EXPECT_FALSE(f.shared().jobs.job_running());
  const std::vector<testing::Emitted> emitted = f.recorder().emitted();
  // Stops the test before the two indexed reads if events are missing, and allows further events
  // after them.
  ASSERT_GE(emitted.size(), 2u);
  // The account event must come before the view event.
  EXPECT_EQ(emitted[0].event, "account");
  EXPECT_EQ(emitted[0].payload,
            account_json(
                AccountView{AccountState::NoGateway, wording::text("account_no_gateway"), {}, ""}));
  EXPECT_EQ(emitted[1], (testing::Emitted{"view", view_json(stoppable_checking_view())}));
}

TEST(AppSetup, TheRestoreWaitsForNoJob) {
  testing::CoreFixture f;
  // The named variable keeps the flag taken until the test ends. Without it app_setup would find
  // the flag free and start the restore thread as well.
  auto held = f.shared().jobs.take_job_flag();
  Started started;
  app_setup(false, f.app(), f.st(), started.starter());
  // Just the restore is left out; the other four threads start in their usual order.
  EXPECT_EQ(started.names, (Strings{"world", "access-watch", "launcher-update", "news"}));
}

}  // namespace
}  // namespace launcher
