// The end of the game as the exit watch records it, and the refresh that
// follows it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core_fixture.h"
#include "launcher/account/session_rule.h"
#include "launcher/crash/crash.h"
#include "launcher/play/play_job.h"
#include "launcher/refresh/refresh.h"
#include "platform/process.h"
#include "platform/testsupport/recording_process_starter.h"

namespace launcher {
namespace {

using testing::CoreFixture;

TEST(GameExit, TheOutcomeIsWrittenAsTheLogExpects) {
  EXPECT_EQ(game_exit_code_text(0), "Ok(ExitStatus(ExitStatus(0)))");
  // Windows reports an access violation as 0xC0000005.
  EXPECT_EQ(game_exit_code_text(3221225477u), "Ok(ExitStatus(ExitStatus(3221225477)))");
  // A wait status of exit(3), and of a death by SIGSEGV (11): 128 + 11.
  EXPECT_EQ(game_exit_text(platform::ExitStatus{3 << 8}), "Ok(ExitStatus(ExitStatus(3)))");
  EXPECT_EQ(game_exit_text(platform::ExitStatus{11}), "Ok(ExitStatus(ExitStatus(139)))");
  const platform::OsError error = platform::OsError::from_code(10);
  EXPECT_EQ(game_exit_text(base::fail(error)), "Err(" + error.debug_text() + ")");
}

bool logged(const CoreFixture& f, const std::string& line) {
  for (const std::string& message : f.log_messages()) {
    if (message == line) return true;
  }
  return false;
}

std::size_t views_emitted(CoreFixture& f) {
  std::size_t views = 0;
  for (const auto& e : f.recorder().emitted()) views += e.event == "view" ? 1 : 0;
  return views;
}

// A game that ends within moments of its start finds the play job still
// holding the job flag; the state is refreshed once the flag is free, so
// the view never stays "playing".
TEST(GameExit, TheWatchRefreshesOnceThePlayJobHasLetGoOfTheFlag) {
  CoreFixture f;
  platform::RecordingProcessStarter starter;
  auto child = starter.start(platform::ProcessSpec{"game", {}, std::nullopt, false, -1});
  ASSERT_TRUE(child);
  // The play job, still holding the flag until the test lets it end.
  std::promise<void> play_ends;
  std::shared_future<void> ended = play_ends.get_future().share();
  ASSERT_TRUE(f.shared().jobs.start_job(
      session_work(f.shared()), "play",
      [ended](const SessionWork&, platform::BusyGuard) { ended.wait(); }));
  f.shared().play.mark_game_running();

  f.shared().jobs.start(
      "game-exit",
      [app = f.app(), st = f.st(), game = engine::GameProcess{std::move(child).value()}]() mutable {
        game_exit_watch_thread(app, *st, "pre-alpha", std::move(game));
      });
  // The watch has recorded the end and now waits for the flag.
  f.shared().jobs.wait_for_flag_waiters(1);
  EXPECT_TRUE(logged(f, "play pre-alpha: ended (Ok(ExitStatus(ExitStatus(0))))"));
  EXPECT_FALSE(f.shared().play.game_running());
  EXPECT_EQ(views_emitted(f), 0u);
  play_ends.set_value();
  f.idle();
  EXPECT_GE(views_emitted(f), 2u);
  EXPECT_EQ(f.shared().page.view().state, ViewState::Offline);
  EXPECT_FALSE(f.shared().jobs.job_running());
}

// A sign-in kept while the game runs must not offer Play again over the
// "playing" view.
TEST(GameExit, TheRefreshAfterASignInWaitsForTheGameToEnd) {
  CoreFixture f;
  f.shared().play.mark_game_running();
  refresh_state_when_idle_thread(f.app(), f.shared(), session_work(f.shared()));
  EXPECT_EQ(views_emitted(f), 0u);
  EXPECT_FALSE(f.shared().jobs.job_running());
}

}  // namespace
}  // namespace launcher
