// Start at sign-in, the computer list and the crash notice as the page
// drives them, on this computer's autostart folder, the launcher's own log
// and a crash the test raises itself.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core_fixture.h"
#include "json/value.h"
#include "launcher/crash/crash_report.h"
#include "launcher/diagnostics/prerequisites.h"
#include "launcher/page/payloads.h"
#include "launcher/top/commands.h"
#include "launcher/top/startup.h"
#include "platform/testsupport/map_environment.h"
#include "system/autostart.h"
#include "testsupport/temp_folder.h"
#include "wording/wording.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::CoreFixture;
using testing::Emitted;
using testing::run;
using testsupport::read_file;
using testsupport::write_file;

// The tests read, plant and look for the entry at this path, so it holds only while the launcher's
// config folder is data_dir()/config.
fs::path autostart_entry(const CoreFixture& f) {
  return f.data_dir() / "config" / "autostart" / qn::system::kAutostartFileName;
}

// Searches the raw reply for either value. A reply with neither fails the expectation, so a
// missing field cannot pass as "off".
bool settings_say_on(CoreFixture& f) {
  const std::string reply = run(f, "settings").text;
  if (reply.find(R"("run_at_sign_in":true)") != std::string::npos) return true;
  EXPECT_NE(reply.find(R"("run_at_sign_in":false)"), std::string::npos) << reply;
  return false;
}

// The arguments of a desktop entry's Exec line, for the quoting this
// launcher writes: double-quoted words with backslash escapes, plain words.
std::vector<std::string> exec_arguments(const std::string& entry) {
  // The leading newline keeps a match to the start of a line, so Exec= must not be the entry's
  // first line. The 6 skips that newline and "Exec=". In "[D]\nExec=ab\n", at is 3, the text
  // starts at 9 and its newline is at 11, which leaves 11 - 3 - 6 = 2 characters, "ab".
  const std::size_t at = entry.find("\nExec=");
  std::string line = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
  std::vector<std::string> args;
  std::string word;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (quoted && line[i] == '\\' && i + 1 < line.size()) {
      // Takes the escaped character as it is and steps over it, so an escaped quote joins the word
      // instead of closing it.
      word += line[++i];
    } else if (!quoted && line[i] == ' ') {
      args.push_back(word);
      word.clear();
    } else {
      word += line[i];
    }
  }
  // No space follows the last word, so the loop never stores it.
  args.push_back(word);
  return args;
}

TEST(StartAtSignIn, OnWritesTheEntryWhoseStartIsRecognisedAndOffRemovesIt) {
  CoreFixture f;
  EXPECT_FALSE(settings_say_on(f));
  EXPECT_EQ(run(f, "set_run_at_sign_in", R"({"on":true})"), CommandReply::null());
  EXPECT_TRUE(settings_say_on(f));

  const std::vector<std::string> args = exec_arguments(read_file(autostart_entry(f)));
  ASSERT_EQ(args.size(), 2u);
  // The entry has to name the program that is running, which here is the test binary itself.
  EXPECT_EQ(fs::path(args[0]), fs::read_symlink("/proc/self/exe"));
  // Feeds the written arguments back to the check made at start, so the writer and the reader of
  // the entry cannot drift apart.
  EXPECT_TRUE(started_at_sign_in(args));

  EXPECT_EQ(run(f, "set_run_at_sign_in", R"({"on":false})"), CommandReply::null());
  EXPECT_FALSE(fs::exists(autostart_entry(f)));
  EXPECT_FALSE(settings_say_on(f));
  // Compares the whole log, so reading the settings three times must not add a line.
  EXPECT_EQ(f.log_messages(),
            (std::vector<std::string>{"start at sign-in: on", "start at sign-in: off"}));
}

TEST(StartAtSignIn, OffWithoutAnEntrySucceeds) {
  CoreFixture f;
  EXPECT_EQ(run(f, "set_run_at_sign_in", R"({"on":false})"), CommandReply::null());
  EXPECT_EQ(f.log_messages(), std::vector<std::string>{"start at sign-in: off"});
}

TEST(StartAtSignIn, AnEntryOfAMovedLauncherReadsAsOff) {
  CoreFixture f;
  // A well-formed entry for another path, with a space that needs quoting. The file exists, so
  // "off" has to come from the program it names, and switching on must then replace it.
  write_file(autostart_entry(f), qn::system::autostart_entry("/opt/old place/quennith-launcher"));
  EXPECT_FALSE(settings_say_on(f));
  EXPECT_EQ(run(f, "set_run_at_sign_in", R"({"on":true})"), CommandReply::null());
  EXPECT_TRUE(settings_say_on(f));
}

TEST(StartAtSignIn, AFolderThatCannotBeWrittenFailsWithTheOptionText) {
  CoreFixture f;
  // A file where the autostart folder belongs: no user, root included, can
  // make the folder.
  write_file(f.data_dir() / "config" / "autostart", "not a folder");
  EXPECT_EQ(run(f, "set_run_at_sign_in", R"({"on":true})"),
            CommandReply::error(wording::text("settings_option_failed")));
  const std::vector<std::string> log = f.log_messages();
  ASSERT_EQ(log.size(), 1u);
  // rfind with position 0 matches only at the start. The rest of the message is left open.
  EXPECT_EQ(log[0].rfind("start at sign-in not changed: creating ", 0), 0u) << log[0];
  EXPECT_EQ(log[0].find('\r'), std::string::npos);
  EXPECT_EQ(read_file(f.data_dir() / "config" / "autostart"), "not a folder");
}

TEST(ComputerList, TheRuntimeRowDecidesTheNotice) {
  struct Case {
    qn::system::Prerequisites found;
    std::string web_view_status;
    std::string runtime_status;
    bool notice;
  };
  // Each pair is a version and whether it is recent enough; an empty pair reads as "Not found".
  // \xC2\xB7 is a middle dot in UTF-8, and the space after it also ends the hex escape, which
  // would otherwise swallow following digits.
  const Case cases[] = {
      {{{"2.50.6", true}, {"3.4.30", true}},
       "Installed \xC2\xB7 2.50.6",
       "Installed \xC2\xB7 3.4.30",
       false},
      {{{"2.44.0", false}, {"3.4.29", false}},
       "Too old \xC2\xB7 2.44.0",
       "Too old \xC2\xB7 3.4.29",
       true},
      {{{}, {}}, "Not found", "Not found", true},
  };
  for (const Case& c : cases) {
    const ComputerView view = computer_view(c.found);
    ASSERT_EQ(view.items.size(), 2u);
    EXPECT_EQ(view.items[0].id, Prerequisite::WebView2);
    EXPECT_EQ(view.items[0].status, c.web_view_status);
    EXPECT_EQ(view.items[1].id, Prerequisite::VcRuntime);
    EXPECT_EQ(view.items[1].status, c.runtime_status);
    EXPECT_EQ(view.notice.has_value(), c.notice);
    // Where both rows fall short, the notice still names VcRuntime, and without a notice there is
    // no id.
    EXPECT_EQ(view.notice_id, c.notice ? std::optional(Prerequisite::VcRuntime) : std::nullopt);
  }
}

TEST(CrashExit, TheSignalsOfACrashAndWindowsExceptionsCount) {
  // The small codes are 128 plus a signal number: 4, 6, 7, 8 and 11. 3221225477 is 0xC0000005, a
  // Windows access violation.
  for (std::uint32_t code : {132u, 134u, 135u, 136u, 139u, 3221225477u, 0xC0000409u}) {
    EXPECT_TRUE(is_crash_exit(code)) << code;
  }
  // 130, 137 and 143 are 128 plus SIGINT, SIGKILL and SIGTERM, which end a game from outside.
  // 0x80000003 lacks the second-highest bit that both Windows codes above have set.
  for (std::uint32_t code : {0u, 1u, 2u, 130u, 137u, 143u, 255u, 0x80000003u}) {
    EXPECT_FALSE(is_crash_exit(code)) << code;
  }
}

TEST(PlayStartLine, OnlyTheGameStartLineOfTheLogCounts) {
  struct Case {
    std::string text;
    bool start;
  };
  // A start line needs a word before "play" and must end right after "started", at a line end or
  // the end of the text. One trailing space is enough to refuse it.
  const Case cases[] = {
      {"2026-01-01T00:00:00Z play test: started", true},
      {"2026-01-01T00:00:00Z play test: started\r\nmore", true},
      {"play test: started", false},
      {"2026-01-01T00:00:00Z play test: started ", false},
      {"2026-01-01T00:00:00Z play test: ended (x)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_play_start_line(c.text, 0), c.start) << c.text;
  const std::string two = "a\nZ play dev: started\nb\nZ play test: started\r\nc\n";
  // The last start wins whatever its channel, and its own line is kept.
  EXPECT_EQ(since_last_game_start(two), "Z play test: started\r\nc\n");
  // Without a start line the whole text comes back.
  EXPECT_EQ(since_last_game_start("a\nb\n"), "a\nb\n");
}

class CrashTest : public ::testing::Test {
 protected:
  // Records a crash directly, with no process behind it. 139 is 128 + 11, the code a game killed
  // by SIGSEGV gets.
  void raise() { raise_crash(f_.app(), f_.shared().crash, "test", 139); }

  // Keeps the order of emission and drops other events, so tests can compare the full sequence of
  // notices.
  std::vector<Emitted> crash_events() {
    std::vector<Emitted> events;
    for (const Emitted& e : f_.recorder().emitted()) {
      if (e.event == "crash") events.push_back(e);
    }
    return events;
  }

  CoreFixture f_;
};

TEST_F(CrashTest, ACrashOffersTheNotice) {
  raise();
  const auto pending = f_.shared().crash.pending_crash();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->channel, "test");
  EXPECT_EQ(pending->exit_code, 139);
  // The time is the moment of the test, so only its length is checked: "2026-12-16T14:00:00Z" has
  // 20 characters.
  EXPECT_EQ(pending->crashed_at.size(), 20u);
  EXPECT_EQ(crash_events(),
            (std::vector<Emitted>{{"crash", crash_json(CrashView{CrashState::Offer,
                                                                 wording::text("crash_offer")})}}));
  // The command answers with the same JSON as the event, so a page that asks later shows the same
  // notice.
  EXPECT_EQ(run(f_, "crash").text,
            crash_json(CrashView{CrashState::Offer, wording::text("crash_offer")}));
}

TEST_F(CrashTest, TheGamesEndByASignalOfACrashRaisesIt) {
  // Wait statuses: exit(3), killed by SIGTERM, then killed by SIGSEGV.
  record_game_exit(f_.app(), f_.shared(), "dev", platform::ExitStatus{3 << 8});
  record_game_exit(f_.app(), f_.shared(), "dev", platform::ExitStatus{15});
  EXPECT_TRUE(crash_events().empty());
  EXPECT_FALSE(f_.shared().crash.pending_crash());
  // The low bits of a wait status hold the signal, so 11 becomes 128 + 11 = 139 and counts. The 15
  // above becomes 143 and does not.
  record_game_exit(f_.app(), f_.shared(), "dev", platform::ExitStatus{11});
  const auto pending = f_.shared().crash.pending_crash();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->channel, "dev");
  EXPECT_EQ(pending->exit_code, 139);
  EXPECT_EQ(crash_events(),
            (std::vector<Emitted>{{"crash", crash_json(CrashView{CrashState::Offer,
                                                                 wording::text("crash_offer")})}}));
}

TEST_F(CrashTest, SendKeepsTheCrashAndSaysTheReportCouldNotBeSent) {
  raise();
  EXPECT_EQ(run(f_, "send_crash_report"), CommandReply::null());
  f_.idle();
  EXPECT_EQ(crash_events(),
            (std::vector<Emitted>{
                {"crash", crash_json(CrashView{CrashState::Offer, wording::text("crash_offer")})},
                {"crash", crash_json(CrashView{CrashState::Sending, "Sending\xE2\x80\xA6"})},
                {"crash", crash_json(CrashView{CrashState::Failed,
                                               "The report could not be sent just now."})},
            }));
  // A failed send must leave the crash pending, or a second try would have nothing to send.
  EXPECT_TRUE(f_.shared().crash.pending_crash());
  EXPECT_EQ(f_.log_messages(),
            std::vector<std::string>{
                "crash report not sent: this launcher was built without crash reports"});
}

TEST_F(CrashTest, SendWithoutACrashDoesNothing) {
  EXPECT_EQ(run(f_, "send_crash_report"), CommandReply::null());
  f_.idle();
  EXPECT_TRUE(crash_events().empty());
  // The log file does not exist at all, so the command did not even log a refusal.
  EXPECT_FALSE(fs::exists(log_file(f_.data_dir())));
}

TEST_F(CrashTest, DismissClearsTheCrashAndTheNotice) {
  raise();
  EXPECT_EQ(run(f_, "dismiss_crash"), CommandReply::null());
  EXPECT_FALSE(f_.shared().crash.pending_crash());
  EXPECT_EQ(crash_events().back(), (Emitted{"crash", crash_json(CrashView{CrashState::None, ""})}));
  EXPECT_EQ(run(f_, "send_crash_report"), CommandReply::null());
  f_.idle();
  // The two events are the offer and its clearing; a third would mean that the send still found a
  // crash.
  EXPECT_EQ(crash_events().size(), 2u);
}

TEST_F(CrashTest, TheRecordHoldsNoSecretOfTheLogs) {
  // Supplies the user and computer names that the record must hide, and the data folder under
  // which the game's own log is looked for.
  const platform::MapEnvironment env(
      std::map<std::string, std::string>{{"USERNAME", "janedoe"},
                                         {"COMPUTERNAME", "DESK-7"},
                                         {"XDG_DATA_HOME", (f_.data_dir() / "share").string()}});
  const std::string secrets[] = {"s3ss10n-t0k3n", "beArErCred.xyz", "hunter2",
                                 "janedoe",       "DESK-7",         "jane@mail.example.com"};
  // A game start before the last one: only the last run's lines go out.
  log_line(f_.data_dir(), "play test: started");
  log_line(f_.data_dir(), "before the last start: C:\\Users\\bob\\old.txt");
  log_line(f_.data_dir(), "play test: started");
  log_line(f_.data_dir(), "gateway reply session_token=s3ss10n-t0k3n for janedoe on DESK-7");
  log_line(f_.data_dir(), "header Authorization: Bearer beArErCred.xyz");
  log_line(f_.data_dir(), R"(form {"password": "hunter2", "email": "jane@mail.example.com"})");
  // The name is written in another case than USERNAME. The case-sensitive search for "janedoe"
  // would miss it, so the exact client_log text expected below is what proves the replacement.
  write_file(f_.data_dir() / "share" / "Quennith" / "Saved" / "Logs" / "Quennith.log",
             "client: JaneDoe signed in with token=s3ss10n-t0k3n\n");

  // The exit code is 0xC0000005 read as a signed 32-bit number: 3221225477 - 4294967296 =
  // -1073741819.
  const PendingCrash crash{"test", "2026-12-16T14:00:00Z", -1073741819};
  const std::string record = crash_report_record(f_.shared(), crash, env);
  for (const std::string& secret : secrets) {
    EXPECT_EQ(record.find(secret), std::string::npos) << secret << " in " << record;
  }
  EXPECT_EQ(record.find("bob"), std::string::npos) << "the earlier run is not sent";

  auto value = json::parse(record);
  ASSERT_TRUE(value) << record;
  // The record's keys are in alphabetical order, which lets these checks match neighbouring fields
  // as one string. A new key may split such a string.
  EXPECT_EQ(record.rfind(R"({"build":null,"channel":"test","client_log":")", 0), 0u) << record;
  EXPECT_NE(record.find(R"("client_log":"client: [user] signed in with token=[removed]\n")"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find(R"("client_version":null,"crashed_at":"2026-12-16T14:00:00Z",)"
                        R"("exit_code":-1073741819,"gpus":[],"install_id":")"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find(R"("launcher_version":"0.1.1","schema":1,"windows":")"), std::string::npos)
      << record;
  const std::size_t section = record.find(R"("launcher_log":")");
  ASSERT_NE(section, std::string::npos);
  // 16 is the length of "launcher_log":" with its quotes and colon, and 21 is a 20-character time
  // plus a space. The section must therefore open with the last start line.
  EXPECT_EQ(record.substr(section + 16 + 21, 18), "play test: started");
  EXPECT_NE(record.find("Authorization: [removed]"), std::string::npos);
  EXPECT_NE(record.find("on [computer]"), std::string::npos);
}

}  // namespace
}  // namespace launcher
