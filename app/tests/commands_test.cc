// The page's command table: names, arguments as the page may send them
// wrong, and every query's reply.

#include "launcher/top/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "core_fixture.h"
#include "engine/bandwidth.h"
#include "fixed_payloads.h"
#include "launcher/page/payloads.h"
#include "launcher/page/views.h"
#include "launcher/settings/settings.h"
#include "page_script.h"
#include "system/linux_facts.h"
#include "testsupport/temp_folder.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using testing::CoreFixture;
using testing::Emitted;
using testing::run;

// A command that started a job: the job clears the flag as its last step.
void wait_for_job(CoreFixture& f) {
  // The flag is read only after every job and one-shot thread has ended, so a set flag here means
  // a job that never gave it back. A failed ASSERT leaves this helper alone; the calling test goes
  // on.
  f.idle();
  ASSERT_FALSE(f.shared().jobs.job_running());
}

TEST(Dispatch, OnlyTheLaunchersOwnNamesAreHandled) {
  CoreFixture f;
  // Each name but the first and the plugin's is a near miss: wrong case, a trailing space, one
  // letter too many, a name cut short. The last needs its explicit length of 8, seven letters and
  // the NUL; built from the literal alone, the view would end at the NUL and be plain `refresh`,
  // which is handled.
  const std::string_view names[] = {"",
                                    "View",
                                    "view ",
                                    "wordings",
                                    "set_install",
                                    "plugin:event|listen",
                                    std::string_view("refresh\0", 8)};
  for (std::string_view name : names) {
    // Calls invoke_handler directly because run() turns an unhandled name into an error reply, and
    // this test has to tell "not handled" from "handled and refused".
    EXPECT_FALSE(invoke_handler(f.app(), f.st(), name, "{}").has_value()) << name;
  }
}

// A template, so that lists of different types, with elements of different string types, can be
// compared as one kind of set. Order is lost and duplicates collapse, so a name listed twice goes
// unnoticed.
template <typename List>
std::set<std::string> name_set(const List& names) {
  return {names.begin(), names.end()};
}

// The names of `a` that `b` lacks.
std::set<std::string> only_in(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  for (const std::string& name : a) {
    if (!b.contains(name)) out.insert(name);
  }
  return out;
}

// The table, the page's calls and the shell host's fixed replies name the
// same commands, so a command added to one of them alone fails here, named.
void expect_the_page_and_the_host_name_the_table() {
  const auto page =
      testing::page_commands(testsupport::read_file(std::string(QN_UI_DIR) + "/main.js"));
  // Both this check and the one on the table are made on sets read at run time; without a readable
  // script there is no page set to dereference, so the helper stops here with the reader's own
  // error.
  ASSERT_TRUE(page) << page.error();
  const std::set<std::string> core = name_set(command_names());
  const std::set<std::string> host = name_set(shellhost::fixed_commands());
  // The page never invokes `refresh`.
  EXPECT_EQ(only_in(core, *page), std::set<std::string>{"refresh"})
      << "commands of the core that ui/main.js never invokes";
  EXPECT_EQ(only_in(*page, core), std::set<std::string>{})
      << "commands ui/main.js invokes that the core lacks";
  // The host is compared with the page only. As the page must equal the table without `refresh`, a
  // host that equals the page is thereby held to the table too, and must not answer `refresh`
  // either.
  EXPECT_EQ(only_in(*page, host), std::set<std::string>{})
      << "commands ui/main.js invokes that tools/shellhost/fixed_payloads.cc does not answer";
  EXPECT_EQ(only_in(host, *page), std::set<std::string>{})
      << "commands tools/shellhost/fixed_payloads.cc answers that ui/main.js never invokes";
}

TEST(Dispatch, EveryCommandOfTheTableAnswers) {
  CoreFixture f;
  // A job holds the flag and the game runs, so no command starts a thread.
  auto held = f.shared().jobs.take_job_flag();
  // Must come before the loop, as must taking the flag: `repair` and `refresh` are among the
  // commands run. `held` keeps the flag until the test ends and, declared after the fixture, is
  // released before the fixture's destructor waits for threads.
  f.shared().play.mark_game_running();
  expect_the_page_and_the_host_name_the_table();
  for (std::string_view name : command_names()) {
    if (name == "create_account") continue;  // would start the player's browser
    // Any reply will do, errors included: with "{}" a command such as `set_close_on_play` answers
    // that its key is missing, which still proves that the name reaches a handler.
    EXPECT_TRUE(invoke_handler(f.app(), f.st(), name, "{}").has_value()) << name;
  }
}

TEST(Dispatch, AnArgumentThatCannotBeReadStopsTheCommand) {
  CoreFixture f;
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string expected;
  };
  // The wording depends on how the argument is wrong. An absent key is "missing required key"; -1
  // is an integer but outside u64, so an "invalid value"; 1.5 is no integer at all, so an "invalid
  // type". Only `path` expects "a string or null", because leaving it out is allowed and means the
  // default folder.
  const Case cases[] = {
      {"set_close_on_play", "{}",
       "invalid args `on` for command `set_close_on_play`: command set_close_on_play missing "
       "required key on"},
      {"set_close_on_play", R"({"on":"yes"})",
       "invalid args `on` for command `set_close_on_play`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"open_news", R"({"index":-1})",
       "invalid args `index` for command `open_news`: invalid value: integer `-1`, expected u64"},
      {"open_news", R"({"index":1.5})",
       "invalid args `index` for command `open_news`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"set_bandwidth", R"({"limit":null})",
       "invalid args `limit` for command `set_bandwidth`: invalid type: null, expected u64"},
      {"set_channel", R"({"channel":5})",
       "invalid args `channel` for command `set_channel`: invalid type: integer `5`, expected a "
       "string"},
      {"sign_in", R"({"email":"a@b.example"})",
       "invalid args `password` for command `sign_in`: command sign_in missing required key "
       "password"},
      {"set_install_dir", R"({"path":["x"]})",
       "invalid args `path` for command `set_install_dir`: invalid type: sequence, expected a "
       "string or null"},
      {"open_prerequisite", R"({"id":{}})",
       "invalid args `id` for command `open_prerequisite`: invalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(f, c.command, c.args), CommandReply::error(c.expected)) << c.command << c.args;
  }
  // The two bad `set_close_on_play` calls must leave the option at its default, and no case may
  // have sent the page an event: arguments are read before a command does anything.
  EXPECT_FALSE(f.shared().settings.settings().close_on_play);
  EXPECT_TRUE(f.recorder().emitted().empty());
}

TEST(Dispatch, MembersTheCommandDoesNotNameAreIgnored) {
  CoreFixture f;
  EXPECT_EQ(run(f, "view", R"({"st":1,"other":[true]})"),
            CommandReply::json(view_json(checking_view())));
  // No news is stored, so index 3 points past the end of the list. That is a quiet null reply, not
  // an error; only an index that cannot be read as a u64 is one.
  EXPECT_EQ(run(f, "open_news", R"({"index":3,"extra":"x"})"), CommandReply::null());
}

TEST(Queries, EachReplyIsTheStoredRecord) {
  CoreFixture f;
  Shared& st = f.shared();
  set_account(AppHandle{}, st.account, AccountView{AccountState::Pairing, "", "WXYZ", "m"});
  set_world(AppHandle{}, st.account, WorldView{"Year 1", true});
  set_update(nullptr, st.launcher_update,
             UpdateView{UpdateState::Ready, "Ready", "notes", true, true, "", std::nullopt});
  // No app: the setting-up tells nobody, so the queries alone are heard.
  set_crash(nullptr, st.crash, CrashView{CrashState::Offer, "It crashed"});
  // Each item lacks a different optional part, so that both gaps show in the reply: the first has
  // no date, which becomes an empty string, and the second has no link, which makes `opens` false.
  set_news(nullptr, st.news,
           {NewsEntry{"One", std::nullopt, "first", "https://quennith.example/a"},
            NewsEntry{"Two", "2025-01-02", "second", std::nullopt}});

  // Nothing above sets the main view, so this query still gives the view a new Shared starts with.
  EXPECT_EQ(run(f, "view").text, view_json(checking_view()));
  EXPECT_EQ(run(f, "account").text, R"({"state":"pairing","who":"","code":"WXYZ","message":"m"})");
  EXPECT_EQ(run(f, "world").text, R"({"text":"Year 1","quiet":true})");
  EXPECT_EQ(run(f, "update").text,
            R"({"state":"ready","text":"Ready","notes":"notes","can_install":true,)"
            R"("can_schedule":true,"message":"","progress":null})");
  EXPECT_EQ(run(f, "crash").text, R"({"state":"offer","text":"It crashed"})");
  // The link stays in the core: the page only learns that the item opens.
  EXPECT_EQ(run(f, "news").text,
            R"({"items":[{"title":"One","date":"","summary":"first","opens":true},)"
            R"({"title":"Two","date":"2025-01-02","summary":"second","opens":false}],"text":""})");
  EXPECT_TRUE(f.recorder().emitted().empty());
}

TEST(Queries, ComputerListsBothRuntimesAfresh) {
  CoreFixture f;
  // The test program loads no web view; its C++ runtime is the system's.
  const auto runtime = qn::system::loaded_cxx_runtime_version();
  ASSERT_TRUE(runtime);
  // The expected version is the one read above from this same process, so the test holds on
  // machines with different C++ runtimes. The whole text is compared, which also fixes the order
  // of the two items.
  EXPECT_EQ(
      run(f, "computer").text,
      computer_json(ComputerView{
          {PrereqItem{Prerequisite::WebView2, wording::text("prereq_webview2"), "Not found", false},
           PrereqItem{Prerequisite::VcRuntime, wording::text("prereq_vc_runtime"),
                      "Installed \xC2\xB7 " + *runtime, true}},
          std::nullopt,
          std::nullopt}));
}

TEST(Queries, WordingLogsEveryPageLoadAndSortsItsKeys) {
  CoreFixture f;
  const CommandReply first = run(f, "wording");
  const CommandReply second = run(f, "wording");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first, second);
  EXPECT_EQ(f.log_messages(), (std::vector<std::string>{"page loaded", "page loaded"}));
  // The quotes and the colon make the search hit a key and not a word inside some value. The two
  // positions then show the order: "acc" sorts before "act".
  const auto no_gateway = first.text.find("\"account_no_gateway\":");
  const auto apply = first.text.find("\"action_apply\":");
  ASSERT_NE(no_gateway, std::string::npos);
  EXPECT_LT(no_gateway, apply);
  EXPECT_EQ(first.text.substr(0, 2), "{\"");
  EXPECT_NE(first.text.find("\"state_checking\":\"Looking for the newest build…\""),
            std::string::npos);
}

// The values are bytes per second in steps of 1048576, so 5242880 is 5 × 1048576 and is labelled
// "5.0 MB/s"; 0 stands for no cap. Labels carry one decimal below 10 MB/s and none from there on.
std::string default_choices() {
  return R"([{"value":0,"label":"No limit"},{"value":1048576,"label":"1.0 MB/s"},)"
         R"({"value":2097152,"label":"2.0 MB/s"},{"value":5242880,"label":"5.0 MB/s"},)"
         R"({"value":10485760,"label":"10 MB/s"},{"value":26214400,"label":"25 MB/s"},)"
         R"({"value":52428800,"label":"50 MB/s"}])";
}

TEST(Settings, WithoutAGatewayEveryChannelIsOpen) {
  CoreFixture f;
  // The kept list closes `dev`, yet the reply below shows it open: without a gateway the list is
  // not consulted.
  f.shared().account.keep_channels({{"dev", false}});
  const std::string dir = f.data_dir().string();
  // The entire reply is compared, key order included, so a new member of the settings reply has to
  // be added here. Its `computer` part must be the very text the `computer` query gives.
  EXPECT_EQ(run(f, "settings").text,
            R"({"install_dir":")" + dir + R"(/client","default_install_dir":")" + dir +
                R"(/client","is_default":true,"channel":"pre-alpha","show_channels":true,)"
                R"("channels":[{"channel":"pre-alpha","open":true},{"channel":"test","open":true},)"
                R"({"channel":"dev","open":true}],"signed_in":false,"gateway":null,)"
                R"("version":"0.1.1","dev_key":false,"bandwidth_limit":0,"bandwidth_choices":)" +
                default_choices() +
                R"(,"close_on_play":false,"run_at_sign_in":false,"crash_reports":false,)"
                R"("crash_reports_available":false,"computer":)" +
                run(f, "computer").text + R"(,"update":)" + update_json(UpdateView{}) + "}");
}

// Cuts out everything from `show_channels` up to the comma before `version`, which takes in
// `signed_in` and `gateway` as well. If `show_channels` is absent, find gives npos and substr
// throws std::out_of_range, which fails the test.
std::string channels_part(const std::string& reply) {
  const auto from = reply.find("\"show_channels\"");
  const auto to = reply.find(",\"version\"");
  return reply.substr(from, to - from);
}

TEST(Settings, WithAGatewayTheKeptChannelListDecides) {
  CoreFixture f(testing::local_gateway("http://127.0.0.1:9/"));
  // With a gateway but no kept list, every channel is closed and the choice is hidden. The address
  // is shown without the trailing slash it was given with.
  EXPECT_EQ(channels_part(run(f, "settings").text),
            R"("show_channels":false,"channels":[{"channel":"pre-alpha","open":false},)"
            R"({"channel":"test","open":false},{"channel":"dev","open":false}],)"
            R"("signed_in":false,"gateway":"http://127.0.0.1:9")");

  ASSERT_TRUE(f.shared().account.set_session("token"));
  // Channel names are matched with their case: the open "Dev" does not open `dev`, which therefore
  // stays closed in the reply.
  f.shared().account.keep_channels({{"pre-alpha", true}, {"test", false}, {"Dev", true}});
  EXPECT_EQ(channels_part(run(f, "settings").text),
            R"("show_channels":true,"channels":[{"channel":"pre-alpha","open":true},)"
            R"({"channel":"test","open":false},{"channel":"dev","open":false}],)"
            R"("signed_in":true,"gateway":"http://127.0.0.1:9")");
}

TEST(Settings, TheProductionGatewayIsNotNamed) {
  CoreFixture f(testing::local_gateway(gateway::production_address()));
  // local_gateway gives a null pointer when the address is refused, and a launcher without a
  // gateway also replies `"gateway":null`. Without this check the test could pass for that reason
  // instead.
  ASSERT_NE(f.shared().core.gateway, nullptr);
  EXPECT_NE(run(f, "settings").text.find(R"("signed_in":false,"gateway":null,)"),
            std::string::npos);
}

TEST(Settings, AChosenFolderIsShownBesideTheDefault) {
  LauncherSettings settings = default_settings();
  settings.install_dir = "/games/quennith";
  settings.bandwidth_limit = 5242880;
  settings.close_on_play = true;
  // Stored as on, yet expected as off in the reply below: the reply does not simply repeat the
  // stored value for this option.
  settings.crash_reports = true;
  CoreFixture f(nullptr, settings);
  const std::string reply = run(f, "settings").text;
  EXPECT_EQ(reply.substr(0, reply.find(",\"channel\"")),
            R"({"install_dir":"/games/quennith","default_install_dir":")" + f.data_dir().string() +
                R"(/client","is_default":false)");
  EXPECT_NE(reply.find(R"("bandwidth_limit":5242880,)"), std::string::npos);
  EXPECT_NE(reply.find(R"("close_on_play":true,"run_at_sign_in":false,"crash_reports":false,)"),
            std::string::npos);
}

TEST(SettingsCommands, TheOptionsAreSavedAndLogged) {
  CoreFixture f;
  // 12345 is not one of the offered caps, and a value outside that list is refused, not rounded to
  // a neighbour.
  EXPECT_EQ(run(f, "set_bandwidth", R"({"limit":12345})"),
            CommandReply::error(wording::text("settings_option_failed")));
  EXPECT_EQ(run(f, "set_bandwidth", R"({"limit":10485760})"), CommandReply::null());
  EXPECT_EQ(run(f, "set_close_on_play", R"({"on":true})"), CommandReply::null());
  EXPECT_EQ(run(f, "set_crash_reports", R"({"on":true})"),
            CommandReply::error(wording::text("settings_option_failed")));

  // Read afresh from disk, so that this proves the save and not just the change in memory. The
  // limiter checked further down is the live one, which has to take the new cap at once.
  const LauncherSettings saved = load_settings(f.data_dir());
  EXPECT_EQ(saved.bandwidth_limit, 10485760u);
  EXPECT_TRUE(saved.close_on_play);
  EXPECT_FALSE(saved.crash_reports);
  ASSERT_NE(f.shared().settings.limiter(), nullptr);
  EXPECT_EQ(f.shared().settings.limiter()->limit(), 10485760u);
  EXPECT_EQ(f.log_messages(),
            (std::vector<std::string>{"bandwidth cap changed", "close on play changed"}));
}

// A change whose save fails stays in memory, where the settings reply shows
// it, while launcher.json keeps what it held; the player is told, the log
// says why, and nothing that follows a saved change happens: no refresh,
// no new cap for the downloads under way. The saves fail for root too.
TEST(SettingsCommands, AChangeThatCannotBeSavedIsKeptAndLogged) {
  // `args` and `shown` are functions of the data folder because each case gets its own temporary
  // one, whose path is known only once its fixture exists. `changed` looks at the settings in
  // memory, `shown` at the text of the reply.
  struct Command {
    const char* name;
    std::function<std::string(const std::filesystem::path& data_dir)> args;
    std::string reply_key;
    std::function<bool(const LauncherSettings&)> changed;
    // What the settings reply holds of the change.
    std::function<std::string(const std::filesystem::path& data_dir)> shown;
  };
  const std::vector<Command> commands = {
      {"set_bandwidth", [](const auto&) { return std::string(R"({"limit":10485760})"); },
       "settings_option_failed",
       [](const LauncherSettings& s) { return s.bandwidth_limit == 10485760u; },
       [](const auto&) { return std::string(R"("bandwidth_limit":10485760,)"); }},
      {"set_close_on_play", [](const auto&) { return std::string(R"({"on":true})"); },
       "settings_option_failed", [](const LauncherSettings& s) { return s.close_on_play; },
       [](const auto&) { return std::string(R"("close_on_play":true,)"); }},
      {"set_channel", [](const auto&) { return std::string(R"({"channel":"dev"})"); },
       "settings_folder_bad", [](const LauncherSettings& s) { return s.channel == "dev"; },
       [](const auto&) { return std::string(R"("channel":"dev",)"); }},
      {"set_install_dir",
       [](const std::filesystem::path& data_dir) {
         return R"({"path":")" + (data_dir / "games").string() + R"("})";
       },
       "settings_folder_bad", [](const LauncherSettings& s) { return s.install_dir.has_value(); },
       [](const std::filesystem::path& data_dir) {
         return R"({"install_dir":")" + (data_dir / "games").string() + R"(",)";
       }},
  };
  struct Failure {
    const char* name;
    // Makes the save fail; true when launcher.json holds the defaults.
    std::function<bool(const std::filesystem::path& data_dir)> make;
  };
  const std::vector<Failure> failures = {
      {"launcher.json is a folder",
       [](const std::filesystem::path& data_dir) {
         // A folder at the file's own path cannot be replaced by a file whoever runs the test,
         // whereas taking away write permission would not stop root.
         std::filesystem::create_directories(settings_file(data_dir));
         return false;
       }},
      {"its temporary file's name is a folder",
       [](const std::filesystem::path& data_dir) {
         // The defaults have to be saved before the folder takes the temporary name, since from
         // then on every save fails. This leaves a good file whose bytes can be compared after the
         // command.
         EXPECT_TRUE(save_settings(default_settings(), data_dir));
         std::filesystem::create_directories(settings_temp_file(data_dir));
         return true;
       }},
  };
  for (const Failure& failure : failures) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(failure.name) + ", " + command.name);
      // A new fixture for each of the 2 × 4 pairs: the single log line, the untouched limiter and
      // the spoiled data folder must all belong to this one command.
      CoreFixture f;
      const bool file_kept = failure.make(f.data_dir());
      const std::string defaults_file =
          file_kept ? testsupport::read_file(settings_file(f.data_dir())) : "";
      EXPECT_EQ(run(f, command.name, command.args(f.data_dir())),
                CommandReply::error(wording::text(command.reply_key)));
      // Gives a refresh started by mistake time to finish, so that its `view` event and log lines
      // are there to be caught by the checks below.
      f.idle();

      const std::vector<std::string> lines = f.log_messages();
      ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
      EXPECT_TRUE(lines[0].starts_with("launcher.json not saved: ")) << lines[0];
      EXPECT_GT(lines[0].size(), std::string_view("launcher.json not saved: ").size());
      for (const Emitted& e : f.recorder().emitted()) EXPECT_NE(e.event, "view");

      EXPECT_TRUE(command.changed(f.shared().settings.settings()));
      const std::string reply = run(f, "settings").text;
      EXPECT_NE(reply.find(command.shown(f.data_dir())), std::string::npos) << reply;
      // 0 is the uncapped start value. For `set_bandwidth` the settings in memory already say
      // 10485760 here, so the two differ until a save succeeds.
      EXPECT_EQ(f.shared().settings.limiter()->limit(), 0u);
      if (file_kept) {
        EXPECT_EQ(testsupport::read_file(settings_file(f.data_dir())), defaults_file);
      }
    }
  }
}

TEST(SettingsCommands, FolderAndChannelWaitForTheRunningJob) {
  CoreFixture f;
  // The result has to be kept in a variable: the flag is freed when it is destroyed, and the
  // commands would then no longer find a job running.
  auto held = f.shared().jobs.take_job_flag();
  const CommandReply busy = CommandReply::error(wording::text("err_busy"));
  EXPECT_EQ(run(f, "set_install_dir", R"({"path":"/tmp/x"})"), busy);
  EXPECT_EQ(run(f, "set_channel", R"({"channel":"dev"})"), busy);
}

TEST(SettingsCommands, AClosedChannelIsRefused) {
  CoreFixture f(testing::local_gateway());
  // The three refusals have different causes: `dev` is listed as closed, "TEST" differs from the
  // open `test` in case, and "beta" is not listed at all.
  f.shared().account.keep_channels({{"dev", false}, {"test", true}});
  const CommandReply closed = CommandReply::error(wording::text("settings_channel_closed"));
  EXPECT_EQ(run(f, "set_channel", R"({"channel":"dev"})"), closed);
  EXPECT_EQ(run(f, "set_channel", R"({"channel":"TEST"})"), closed);
  EXPECT_EQ(run(f, "set_channel", R"({"channel":"beta"})"), closed);
  EXPECT_EQ(f.shared().settings.settings().channel, "pre-alpha");
}

TEST(SettingsCommands, NoPathMeansTheDefaultFolderAndRefreshes) {
  LauncherSettings settings = default_settings();
  settings.install_dir = "/games/quennith";
  CoreFixture f(nullptr, settings);
  EXPECT_EQ(run(f, "set_install_dir", "{}"), CommandReply::null());
  wait_for_job(f);
  // The default is stored as no folder at all, not as the default's path, both in memory and on
  // disk.
  EXPECT_FALSE(f.shared().settings.settings().install_dir.has_value());
  EXPECT_FALSE(load_settings(f.data_dir()).install_dir.has_value());
  EXPECT_EQ(f.log_messages().front(), "install folder changed");
}

TEST(SettingsCommands, AChosenFolderIsMadeProvedAndSaved) {
  CoreFixture f;
  const std::filesystem::path chosen = f.data_dir() / "games" / "quennith";
  // The path is sent with a space on either side, and the saved folder must equal `chosen`
  // exactly, so the spaces are trimmed. Neither `games` nor `quennith` exists beforehand; both
  // levels are made.
  EXPECT_EQ(run(f, "set_install_dir", R"({"path":" )" + chosen.string() + R"( "})"),
            CommandReply::null());
  wait_for_job(f);
  EXPECT_TRUE(std::filesystem::is_directory(chosen));
  EXPECT_FALSE(std::filesystem::exists(chosen / ".quennith-launcher-probe"));
  EXPECT_EQ(load_settings(f.data_dir()).install_dir, chosen);
  EXPECT_EQ(f.log_messages().front(), "install folder changed");
}

TEST(SettingsCommands, ARelativeFolderIsRefused) {
  CoreFixture f;
  // JSON turns the doubled backslash into one, so the folder is `games\x` between spaces. The log
  // line shows it trimmed, quoted and with the backslash escaped again.
  EXPECT_EQ(run(f, "set_install_dir", R"({"path":"  games\\x "})"),
            CommandReply::error(wording::text("settings_folder_relative")));
  EXPECT_EQ(f.log_messages(),
            (std::vector<std::string>{R"(install folder refused: "games\\x" is not absolute)"}));
}

TEST(Actions, SignOutShowsTheSignedOutViews) {
  CoreFixture f;
  ASSERT_TRUE(f.shared().account.set_session("token"));
  f.shared().account.keep_channels({{"dev", true}});
  EXPECT_EQ(run(f, "sign_out"), CommandReply::null());
  EXPECT_FALSE(f.shared().account.session_token().has_value());
  EXPECT_TRUE(f.shared().account.channels().empty());
  // The order counts: the account goes out first, then the view, and nothing else is emitted.
  EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"account", account_json(AccountView{})},
                                                          {"view", view_json(signed_out_view())}}));
  EXPECT_EQ(f.log_messages(), (std::vector<std::string>{"signed out on this computer"}));
}

TEST(Actions, SmallCommandsTouchOnlyTheirFlag) {
  CoreFixture f;
  EXPECT_EQ(run(f, "check_launcher_update"), CommandReply::null());
  EXPECT_TRUE(f.shared().launcher_update.check_requested());
  EXPECT_EQ(run(f, "stop"), CommandReply::null());
  EXPECT_TRUE(f.shared().install.stop_requested());
  // Set before `repair` and `refresh` so that neither starts a job; both still answer null, and
  // the job flag stays clear.
  f.shared().play.mark_game_running();
  EXPECT_EQ(run(f, "repair"), CommandReply::null());
  EXPECT_EQ(run(f, "refresh"), CommandReply::null());
  EXPECT_FALSE(f.shared().jobs.job_running());
  EXPECT_EQ(run(f, "dismiss_crash"), CommandReply::null());
  EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"crash", crash_json(CrashView{})}}));
  // Nothing to open, and nothing logged.
  EXPECT_EQ(run(f, "open_news", R"({"index":0})"), CommandReply::null());
  EXPECT_EQ(run(f, "reopen_browser"), CommandReply::null());
  EXPECT_EQ(run(f, "open_prerequisite", R"({"id":"VC_RUNTIME"})"), CommandReply::null());
  // The log file is made by the first line written, so its absence covers every command of this
  // test, not only the last three.
  EXPECT_FALSE(std::filesystem::exists(log_file(f.data_dir())));
}

TEST(Actions, SignInWithoutAnEmailSaysSo) {
  CoreFixture f(testing::local_gateway());
  // An email of nothing but spaces counts as missing. The command itself still answers null; the
  // player learns of it through the account event.
  EXPECT_EQ(run(f, "sign_in", R"({"email":"  ","password":"secret"})"), CommandReply::null());
  EXPECT_EQ(f.recorder().emitted(),
            (std::vector<Emitted>{
                {"account", account_json(AccountView{AccountState::SignedOut, "", std::nullopt,
                                                     wording::text("err_email_missing")})}}));
}

TEST(Actions, ARefreshStartsOnlyWhenNoJobRuns) {
  CoreFixture f;
  auto held = f.shared().jobs.take_job_flag();
  EXPECT_EQ(run(f, "refresh"), CommandReply::null());
  EXPECT_TRUE(f.recorder().emitted().empty());
  EXPECT_TRUE(f.shared().jobs.job_running());

  // Frees the flag, after which the same command does start a job.
  held.reset();
  EXPECT_EQ(run(f, "refresh"), CommandReply::null());
  // Has to come before the events are copied: the second one is emitted by the job's thread, and
  // the stored view is only final once that thread has ended.
  wait_for_job(f);
  const std::vector<Emitted> emitted = f.recorder().emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0], (Emitted{"view", view_json(stoppable_checking_view())}));
  EXPECT_EQ(run(f, "view").text, emitted[1].payload);
}

}  // namespace
}  // namespace launcher
