// The play job against the local world: the launch-code outcomes, the
// game's arguments, closing on play, a damaged executable and the game's
// end, with the world's test client as the game.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>

#include "fakegateway/answers.h"
#include "fakegateway/fake_gateway.h"
#include "launcher/account/account.h"
#include "launcher/crash/crash_report.h"
#include "launcher/page/views.h"
#include "wording/wording.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

namespace answers = fakegateway::answers;
using testing::WorldJobs;

// Relative to the channel's root folder. The number is the build that the fixture installs, and
// the repair test expects the same 120 in its log line, so the two change together.
constexpr const char* kExe = "builds/120/bin/quennith-client";

// How long the test client stays up, for the tests that start it.
void client_stays(const char* seconds) {
  ::setenv("QN_WORLD_CLIENT_SECONDS", seconds, 1);
  ::unsetenv("QN_WORLD_CLIENT_EXIT_CODE");
}

// The process folder in /proc of the game running from `exe`.
std::optional<std::filesystem::path> running_game(const std::filesystem::path& exe) {
  // The calls that take an error code report failure without throwing. That matters because
  // processes come and go while /proc is being read.
  std::error_code error;
  // The kernel's `exe` link holds the resolved absolute path, so the wanted path has to be
  // resolved too. A symlink in the temporary folder's path would otherwise keep the two from ever
  // being equal.
  const std::filesystem::path wanted = std::filesystem::canonical(exe, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    // A fresh code for each entry: /proc also holds entries that are not processes, and links of
    // other users' processes may be unreadable. Those are passed over and the search goes on.
    std::error_code link_error;
    const auto target = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    if (!link_error && target == wanted) return entry.path();
  }
  return std::nullopt;
}

// Ends the game the way a crash would, by a signal.
void kill_game(const std::filesystem::path& exe, int signal = SIGKILL) {
  // The folder's name in /proc is the process id, so it converts straight to a number. If no such
  // game is running, no signal is sent.
  if (auto game = running_game(exe)) {
    ::kill(static_cast<pid_t>(std::stoi(game->filename().string())), signal);
  }
}

// The command line of the running game, read from the system while it
// runs: exactly what the launcher handed over.
std::vector<std::string> running_game_arguments(const std::filesystem::path& exe) {
  if (auto game = running_game(exe)) {
    // The kernel separates the arguments with NUL bytes and normally puts one after the last as
    // well, so the text cannot be split on spaces.
    const std::string cmdline = testsupport::read_file(*game / "cmdline");
    std::vector<std::string> args;
    std::size_t at = 0;
    // Take `client\0-windowed\0`, 17 bytes: the first NUL is at 6, giving `client` and a new start
    // at 7; the next is at 16, giving `-windowed` and a start at 17, which ends the loop. If the
    // last NUL is missing, `find` gives npos, `substr` takes what remains, and the start jumps to
    // the end.
    while (at < cmdline.size()) {
      const std::size_t end = cmdline.find('\0', at);
      args.push_back(cmdline.substr(at, end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    // The first entry is the program's own name, not an argument. The check guards `erase` against
    // an empty list, as when the process has just ended and its command line reads empty.
    if (!args.empty()) args.erase(args.begin());
    return args;
  }
  return {};
}

// A world with a finished install, ready for Play to be pressed. The defaults give it a gateway
// and the default settings; derived fixtures pass other values to the constructor, since `SetUp`
// already works with the built world.
class Play : public ::testing::Test {
 protected:
  explicit Play(bool with_gateway = true, LauncherSettings settings = default_settings())
      : w_(with_gateway, std::move(settings)) {}

  // The session comes before the install, and only where there is a gateway to issue one. The
  // client's environment is set last: it belongs to the whole test process, so this also clears
  // what an earlier test left. A test that wants a longer stay or an exit code must set it in its
  // own body.
  void SetUp() override {
    ASSERT_TRUE(w_.ready());
    if (w_.st().core.gateway) sign_in();
    ASSERT_TRUE(w_.install());
    client_stays("0");
  }

  // Puts a session issued by the fake gateway straight into the account, without going through
  // pairing.
  void sign_in() {
    (void)w_.st().account.set_session(w_.world().gateway().issue_session("player"));
  }

  // Presses Play and waits for the job, and a started game's end.
  void play() {
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
    // checks still run.
    ASSERT_EQ(w_.st().page.view().action, ViewAction::Play);
    EXPECT_EQ(w_.run("primary"), CommandReply::null());
    ASSERT_TRUE(w_.job_done());
    EXPECT_FALSE(w_.st().play.game_running());
  }

  WorldJobs w_;
};

TEST_F(Play, ALocalGatewaysCodeAndAddressReachTheGameAndNothingElse) {
  client_stays("30");
  EXPECT_EQ(w_.run("primary"), CommandReply::null());
  // The game has to be up for the next checks, so this waits for the jobs without waiting for the
  // client's 30 seconds to pass.
  w_.jobs_done();
  ASSERT_TRUE(w_.st().play.game_running());
  EXPECT_EQ(w_.st().page.view(),
            (View{ViewState::Playing, wording::text("state_playing"), ViewButton::Playing,
                  ViewAction::None, false, std::nullopt}));
  const std::vector<std::string> args = running_game_arguments(w_.channel_root() / kExe);
  // The count is settled first because the lines below index into the list, and it also rules out
  // any extra argument.
  ASSERT_EQ(args.size(), 5u) << ::testing::PrintToString(args);
  EXPECT_EQ(args[0], "-windowed");
  EXPECT_EQ(args[1], "-nosplash");
  EXPECT_EQ(args[2], "-Channel=pre-alpha");
  ASSERT_EQ(args[3].rfind("-LaunchCode=", 0), 0u);
  EXPECT_EQ(args[4], "-Gateway=" + w_.world().gateway_address());
  // `-LaunchCode=` is 12 characters long, so `-LaunchCode=K7Q2M9` leaves `K7Q2M9`.
  const std::string code = args[3].substr(12);
  // An empty code would be found at position 0 of every string, and all the searches below would
  // fail for the wrong reason.
  ASSERT_FALSE(code.empty());
  // Play again while the game runs: nothing.
  EXPECT_EQ(w_.run("primary"), CommandReply::null());
  // One request in all: the second press neither started a game nor asked for another code.
  EXPECT_EQ(w_.world().gateway().requests(fakegateway::kLaunchPath), 1u);

  // From here the code is searched for in the places the launcher writes to: its log, the events
  // sent to the page, and the files in its data folder.
  for (const std::string& line : w_.core().log_messages()) {
    EXPECT_EQ(line.find(code), std::string::npos) << line;
  }
  for (const auto& e : w_.core().recorder().emitted()) {
    EXPECT_EQ(e.payload.find(code), std::string::npos) << e.payload;
  }
  const std::filesystem::path data = w_.core().data_dir();
  for (auto it = std::filesystem::recursive_directory_iterator(data);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    // The game's own files are the world's, written before any code existed.
    if (it->path().filename() == "builds") {
      // Keeps the iterator from entering this folder; `continue` alone would skip the entry but
      // still descend into it.
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    EXPECT_EQ(testsupport::read_file(it->path()).find(code), std::string::npos) << it->path();
  }

  // On this system a game killed by a signal ends with 128 + its number.
  kill_game(w_.channel_root() / kExe);
  // SIGKILL is 9, so the recorded exit code is 128 + 9 = 137.
  ASSERT_TRUE(w_.job_done());
  ASSERT_FALSE(w_.st().play.game_running());
  EXPECT_TRUE(w_.logged("play pre-alpha: ended (Ok(ExitStatus(ExitStatus(137))))"));
}

// Runs all answers through one launcher, one after another, so each row also shows that the
// launcher recovers from the row before.
TEST_F(Play, TheGatewaysAnswerDecidesWhatHappens) {
  struct Case {
    const char* name;
    testserver::Script answer;
    View view;  // after the job
    // The start of the first line logged by the press. Null means the line is not checked.
    const char* log;
    bool starts;
  };
  // The rate-limit and busy views keep Play as button and action, so the player can simply press
  // again.
  const View retry_play_rate{ViewState::Error,
                             wording::text("err_rate_limited"),
                             ViewButton::Play,
                             ViewAction::Play,
                             false,
                             std::nullopt};
  const View retry_play_busy{ViewState::Error,
                             wording::text("err_gateway_busy"),
                             ViewButton::Play,
                             ViewAction::Play,
                             false,
                             std::nullopt};
  // The two 403 answers differ in what they offer: without access the button applies for a place,
  // while a missing e-mail leads to a new check.
  const View no_access{ViewState::NoAccess,
                       wording::text("state_no_access"),
                       ViewButton::Apply,
                       ViewAction::ApplyPlace,
                       false,
                       std::nullopt};
  const View needs_email{ViewState::NeedsEmail,
                         wording::text("state_needs_email"),
                         ViewButton::Retry,
                         ViewAction::Check,
                         false,
                         std::nullopt};
  // A refusal keeps the game from starting. An answer that arrives but holds no usable code does
  // not: the game starts without one. For those rows `view` is not compared, because the game's
  // end refreshes the state to Ready.
  const std::vector<Case> cases = {
      {"401", answers::session_refused(), signed_out_view(),
       "play: the session was refused; signed out", false},
      {"429 with Retry-After", answers::rate_limited(30), retry_play_rate,
       "play pre-alpha: too many attempts; again in 30 s", false},
      {"503", answers::unavailable_503(), retry_play_busy, "play pre-alpha: the gateway is busy",
       false},
      {"403 no access", answers::forbidden("no_access", {{"pre-alpha", false}}), no_access, nullptr,
       false},
      {"403 needs e-mail", answers::forbidden("needs_email", {{"pre-alpha", true}}), needs_email,
       nullptr, false},
      {"a bad code", answers::ok(R"({"launch_code":"not a code!","channel":"pre-alpha"})"),
       checking_view(),
       "play pre-alpha: no launch code (the gateway's answer could not be read: the launch code "
       "is not letters and digits); the client signs in by itself",
       true},
      {"a code for another channel", answers::ok(R"({"launch_code":"K7Q2M9","channel":"test"})"),
       checking_view(),
       "play pre-alpha: no launch code (the gateway's answer could not be read: the code is for "
       "another channel); the client signs in by itself",
       true},
      {"a code of 65 characters",
       answers::ok(R"({"launch_code":")" + std::string(65, 'A') + R"(","channel":"pre-alpha"})"),
       checking_view(), nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 401 row signs the account out, so the row after it needs a new session.
    if (!w_.st().account.session_token()) sign_in();
    // The row before may have left an error or a no-access view. Without a refresh, the primary
    // command would run that view's action instead of Play.
    ASSERT_TRUE(w_.refreshed().action == ViewAction::Play);
    w_.world().gateway().script(fakegateway::kLaunchPath, c.answer);
    // The log grows across rows, so its length is noted just before the press. With 4 lines before
    // and 7 after, `added` holds the last 3.
    const std::size_t lines = w_.core().log_messages().size();
    play();
    const std::vector<std::string> log = w_.core().log_messages();
    const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(lines),
                                         log.end());
    if (c.log) {
      ASSERT_FALSE(added.empty());
      EXPECT_EQ(added[0].rfind(c.log, 0), 0u) << added[0];
    }
    // Compares whole lines, so a longer line that merely begins the same way does not count as a
    // start.
    const bool game_started =
        std::find(added.begin(), added.end(), "play pre-alpha: started") != added.end();
    EXPECT_EQ(game_started, c.starts) << ::testing::PrintToString(added);
    if (c.starts) {
      // The game ended at once; the state was refreshed afterwards.
      ASSERT_EQ(w_.st().page.view().state, ViewState::Ready);
    } else {
      EXPECT_EQ(w_.st().page.view(), c.view);
    }
  }
  // The signed-out message outlasts the new session and the rows that followed it.
  EXPECT_EQ(w_.st().account.account_view().message, wording::text("err_signed_out"));
}

TEST_F(Play, ADamagedExecutableOffersRepairAndRepairMendsIt) {
  const std::filesystem::path exe = w_.channel_root() / kExe;
  std::string bytes = testsupport::read_file(exe);
  // XOR with a nonzero value is certain to change the byte, and the file keeps its length, so a
  // comparison of sizes would not notice the damage.
  bytes[bytes.size() / 2] ^= 0x5a;
  testsupport::write_file(exe, bytes);
  play();
  EXPECT_FALSE(w_.logged("play pre-alpha: started"));
  EXPECT_TRUE(w_.logged("play pre-alpha failed: " +
                        engine::EngineError::hash_mismatch("bin/quennith-client").message()));
  EXPECT_EQ(w_.st().page.view(),
            (View{ViewState::Error, wording::text("err_damaged"), ViewButton::Repair,
                  ViewAction::Repair, false, std::nullopt}));
  EXPECT_FALSE(w_.st().play.game_running());

  // The same command as Play: what `primary` does follows from the view's action, which is now
  // Repair.
  EXPECT_EQ(w_.run("primary"), CommandReply::null());
  ASSERT_TRUE(w_.job_done());
  EXPECT_TRUE(w_.logged("repair pre-alpha: now on build 120"));
  EXPECT_EQ(w_.st().page.view().action, ViewAction::Play);
}

// The exit code is set after `SetUp`, which clears it. A nonzero exit such as 3 is recorded in the
// log, yet the launcher returns to Ready and not to an error.
TEST_F(Play, AGameThatEndsAtOnceIsRecordedAndTheStateRefreshed) {
  ::setenv("QN_WORLD_CLIENT_EXIT_CODE", "3", 1);
  const std::string ended = "play pre-alpha: ended (Ok(ExitStatus(ExitStatus(3))))";
  play();
  ASSERT_EQ(w_.st().page.view().state, ViewState::Ready);
  EXPECT_TRUE(w_.logged(ended));
  EXPECT_FALSE(w_.st().play.game_running());
  ::unsetenv("QN_WORLD_CLIENT_EXIT_CODE");
}

// With no gateway, `SetUp` skips signing in, and Play is offered without a session.
class PlayWithoutGateway : public Play {
 protected:
  PlayWithoutGateway() : Play(false) {}
};

TEST_F(PlayWithoutGateway, TheGameStartsWithTheChannelOnly) {
  client_stays("30");
  EXPECT_EQ(w_.run("primary"), CommandReply::null());
  w_.jobs_done();
  ASSERT_TRUE(w_.st().play.game_running());
  // Compares the full list, so a launch code or gateway argument would fail here.
  EXPECT_EQ(running_game_arguments(w_.channel_root() / kExe),
            (std::vector<std::string>{"-windowed", "-nosplash", "-Channel=pre-alpha"}));
  for (const auto& view : w_.views()) EXPECT_NE(view["state"], "starting");
  kill_game(w_.channel_root() / kExe);
  ASSERT_TRUE(w_.job_done());
  ASSERT_FALSE(w_.st().play.game_running());
}

TEST_F(PlayWithoutGateway, AGameKilledBySigsegvOffersTheCrashNoticeAndItsRecord) {
  client_stays("30");
  EXPECT_EQ(w_.run("primary"), CommandReply::null());
  w_.jobs_done();
  ASSERT_TRUE(w_.st().play.game_running());
  // SIGSEGV is 11, so the exit code below is 128 + 11 = 139, and it is this end that brings up the
  // crash offer.
  kill_game(w_.channel_root() / kExe, SIGSEGV);
  ASSERT_TRUE(w_.job_done());
  ASSERT_EQ(w_.st().crash.view().state, CrashState::Offer);
  EXPECT_TRUE(w_.logged("play pre-alpha: ended (Ok(ExitStatus(ExitStatus(139))))"));
  EXPECT_EQ(w_.st().crash.view().text, wording::text("crash_offer"));

  // The record names the build that crashed.
  const std::optional<PendingCrash> crash = w_.st().crash.pending_crash();
  // Must stop the test when nothing is pending, since the crash is dereferenced below.
  ASSERT_TRUE(crash);
  EXPECT_EQ(crash->exit_code, 139);
  const std::string record = crash_report_record(w_.st(), *crash, platform::ProcessEnvironment());
  const std::string build = std::to_string(WorldJobs::pre_alpha().build);
  // A match at position 0 pins the order too: build first, then channel.
  EXPECT_EQ(record.rfind("{\"build\":" + build + ",\"channel\":\"pre-alpha\",", 0), 0u) << record;
  EXPECT_NE(record.find("\"client_version\":\"" + WorldJobs::pre_alpha().version + "\""),
            std::string::npos)
      << record;

  // Send keeps the crash and says the report could not be sent.
  EXPECT_EQ(w_.run("send_crash_report"), CommandReply::null());
  ASSERT_TRUE(w_.job_done());
  ASSERT_EQ(w_.st().crash.view().state, CrashState::Failed);
  EXPECT_TRUE(w_.logged("crash report not sent: this launcher was built without crash reports"));
  EXPECT_TRUE(w_.st().crash.pending_crash());

  // Dismissing drops the pending crash as well as the notice, whereas the failed send above left
  // the crash in place.
  EXPECT_EQ(w_.run("dismiss_crash"), CommandReply::null());
  EXPECT_FALSE(w_.st().crash.pending_crash());
  EXPECT_EQ(w_.st().crash.view(), (CrashView{CrashState::None, ""}));
}

// The default settings with one change, so the fixture below differs from the others in closing
// alone.
LauncherSettings closing_on_play() {
  LauncherSettings settings = default_settings();
  settings.close_on_play = true;
  return settings;
}

class PlayAndClose : public Play {
 protected:
  PlayAndClose() : Play(false, closing_on_play()) {}
};

TEST_F(PlayAndClose, TheLauncherAsksToExitAndNoWatchIsLeft) {
  EXPECT_EQ(w_.run("primary"), CommandReply::null());
  ASSERT_TRUE(w_.job_done());
  // Exactly one request to exit, with code 0.
  EXPECT_EQ(w_.core().recorder().exits(), std::vector<int>{0});
  EXPECT_TRUE(w_.logged("close on play: the launcher closes"));
  // Still true although the client was told to stay 0 seconds: with no watch on the game, nothing
  // in the launcher notes its end.
  EXPECT_TRUE(w_.st().play.game_running());
  // The game ends at once, and nothing waits for it: once the runner is
  // idle no thread of the launcher is left.
  EXPECT_EQ(w_.st().jobs.live_threads(), 0u);
  // A line about the game's end could come only from something still waiting for it, so its
  // absence backs up the thread count.
  for (const std::string& line : w_.core().log_messages()) {
    EXPECT_EQ(line.find(": ended ("), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace launcher
