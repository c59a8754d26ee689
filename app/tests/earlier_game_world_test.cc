// A game of this install that runs while this launcher did not start it:
// an earlier launcher closed on play, or ended, and left it running. No
// press may start a second copy or run a job over the build it has open;
// the view says "playing" until that game ends, then returns.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fakegateway/fake_gateway.h"
#include "launcher/account/account.h"
#include "launcher/page/views.h"
#include "platform/busy_guard.h"
#include "platform/process.h"
#include "wording/wording.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

using testing::WorldJobs;

constexpr const char* kExe = "builds/120/bin/quennith-client";

// How many processes run from `exe` (the file itself).
std::size_t clients_running(const std::filesystem::path& exe) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::canonical(exe, error);
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::error_code link_error;
    const auto target = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    if (!link_error && target == wanted) ++count;
  }
  return count;
}

// The world's test client started from the installed build by someone
// other than this launcher; it ends when the test ends it.
class OutsideClient {
 public:
  explicit OutsideClient(const std::filesystem::path& exe) {
    ::setenv("QN_WORLD_CLIENT_SECONDS", "600", 1);
    ::unsetenv("QN_WORLD_CLIENT_EXIT_CODE");
    platform::ProcessSpec spec;
    spec.program = exe;
    spec.working_folder = exe.parent_path();
    auto started = platform::start_process(spec);
    ::unsetenv("QN_WORLD_CLIENT_SECONDS");
    EXPECT_TRUE(started) << started.error().text();
    // The start returns once the program runs (posix_spawn waits for the
    // exec), so its process shows the build's executable already.
    if (started) child_ = std::move(started).value();
  }
  OutsideClient(const OutsideClient&) = delete;
  OutsideClient& operator=(const OutsideClient&) = delete;
  ~OutsideClient() { end(); }

  bool started() const { return child_ != nullptr; }
  void end() {
    if (!child_) return;
    ::kill(child_->id(), SIGKILL);
    (void)child_->wait();
    child_.reset();
  }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
};

class EarlierGame : public ::testing::Test {
 protected:
  EarlierGame() : w_(true) {}

  void SetUp() override {
    ASSERT_TRUE(w_.ready());
    (void)w_.st().account.set_session(w_.world().gateway().issue_session("player"));
    ASSERT_TRUE(w_.install());
  }

  std::filesystem::path exe() { return w_.channel_root() / kExe; }

  // Each line the log gained since `from`.
  std::vector<std::string> lines_since(std::size_t from) {
    const std::vector<std::string> log = w_.core().log_messages();
    return {log.begin() + static_cast<std::ptrdiff_t>(from), log.end()};
  }

  WorldJobs w_;
};

TEST_F(EarlierGame, NoPressStartsASecondCopyOrTouchesTheBuildAndTheViewReturnsAtItsEnd) {
  for (const char* command : {"primary", "repair", "rollback", "refresh"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(w_.st().page.view().state, ViewState::Ready);
    const std::size_t lines = w_.core().log_messages().size();
    OutsideClient game(exe());
    ASSERT_TRUE(game.started());
    ASSERT_EQ(clients_running(exe()), 1u);

    EXPECT_EQ(w_.run(command), CommandReply::null());
    w_.jobs_done();
    EXPECT_EQ(clients_running(exe()), 1u);
    EXPECT_EQ(w_.world().gateway().requests(fakegateway::kLaunchPath), 0u);
    EXPECT_EQ(w_.st().page.view(), playing_view());
    EXPECT_TRUE(w_.st().play.game_running());
    // Every later press does nothing while that game runs.
    for (const char* again : {"primary", "repair", "rollback", "refresh"}) {
      EXPECT_EQ(w_.run(again), CommandReply::null());
    }
    w_.jobs_done();
    EXPECT_EQ(clients_running(exe()), 1u);
    EXPECT_EQ(lines_since(lines),
              std::vector<std::string>{"play pre-alpha: a game started earlier runs"});

    game.end();
    ASSERT_TRUE(w_.job_done());
    EXPECT_FALSE(w_.st().play.game_running());
    EXPECT_EQ(w_.st().page.view().state, ViewState::Ready);
    EXPECT_TRUE(w_.logged("play pre-alpha: the game started earlier has ended"));
  }
}

// "Install now" of a launcher update while a game this launcher did not
// start runs: that game becomes the running game as for any job, so the
// view says "playing" beside the notice's "close the game first", and its
// end comes back as a view that offers an action, where the wait is over.
// (The look for the game comes before the look for a kept update.)
TEST_F(EarlierGame, InstallingALauncherUpdateWhileItRunsShowsItUntilItEnds) {
  OutsideClient game(exe());
  ASSERT_TRUE(game.started());
  EXPECT_EQ(w_.run("install_update"), CommandReply::null());
  w_.jobs_done();
  EXPECT_EQ(w_.st().launcher_update.view().message, wording::text("update_close_game"));
  EXPECT_EQ(w_.st().page.view(), playing_view());
  EXPECT_TRUE(w_.st().play.game_running());
  EXPECT_EQ(clients_running(exe()), 1u);

  game.end();
  ASSERT_TRUE(w_.job_done());
  EXPECT_FALSE(w_.st().play.game_running());
  EXPECT_EQ(w_.st().page.view().state, ViewState::Ready);
  EXPECT_TRUE(w_.logged("play pre-alpha: the game started earlier has ended"));
}

// A launcher that starts while the game runs: the refresh after the session
// restore shows "playing", not Play.
TEST_F(EarlierGame, AStartWhileTheGameRunsShowsPlaying) {
  OutsideClient game(exe());
  ASSERT_TRUE(game.started());
  auto busy = w_.st().jobs.take_job_flag();
  ASSERT_TRUE(busy);
  restore_session_thread(w_.core().app(), w_.st(), std::move(*busy));
  EXPECT_EQ(w_.st().page.view(), playing_view());
  EXPECT_TRUE(w_.st().play.game_running());

  game.end();
  ASSERT_TRUE(w_.job_done());
  EXPECT_EQ(w_.st().page.view().state, ViewState::Ready);
  EXPECT_FALSE(w_.st().play.game_running());
}

}  // namespace
}  // namespace launcher
