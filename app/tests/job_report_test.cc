// The main view while a job runs, and the one line and view it ends with.

#include "launcher/install/job_report.h"

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "launcher/install/engine_context.h"
#include "launcher/install/install_jobs.h"
#include "launcher/install/install_room.h"
#include "launcher/page/events.h"
#include "launcher/page/views.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using engine::Progress;
using engine::ProgressPhase;
using testing::CoreFixture;

// 1024 cubed. The expected texts write this many bytes as "1.0 GB", so the amounts step by 1024
// under the short unit names.
constexpr std::uint64_t kGiB = 1073741824;

// One report and the view it must give. The braces of `progress` hold the amount done, the total,
// the rate in bytes per second and the phase. An empty `bar` means that the view has no fraction
// to show, which is not the same as 0.0.
struct ProgressCase {
  const char* name;
  Progress progress;
  ViewState state;
  std::string text;
  bool can_stop;
  std::optional<double> bar;
};

// The bar is done divided by total, held to at most 1.0, and is absent for a total of 0 and in the
// phases that show no amounts. A rate of 0 drops both the rate and the time left. At 10 MiB/s, 1
// GiB takes 102.4 s, which reads as 2 min. With 2048 of 1024 bytes done, the remainder must count
// as nothing instead of wrapping below zero, and the time left is still 1 s, its smallest value.
TEST(ProgressView, EachPhaseHasItsTextStopAndBar) {
  const std::vector<ProgressCase> cases = {
      {"checking",
       {0, 0, 0, ProgressPhase::Checking},
       ViewState::Checking,
       "Looking for the newest build…",
       false,
       std::nullopt},
      {"preparing 250 files",
       {10, 250, 0, ProgressPhase::Preparing},
       ViewState::Preparing,
       "Getting ready…",
       true,
       std::nullopt},
      {"downloading without a rate",
       {512, 1024, 0, ProgressPhase::Downloading},
       ViewState::Downloading,
       "Downloading 512 B of 1.0 KB",
       true,
       0.5},
      {"nothing to download",
       {0, 0, 0, ProgressPhase::Downloading},
       ViewState::Downloading,
       "Downloading 0 B of 0 B",
       true,
       std::nullopt},
      {"1 GiB at 10 MiB/s",
       {0, kGiB, 10485760, ProgressPhase::Downloading},
       ViewState::Downloading,
       "Downloading 0 B of 1.0 GB · 10 MB/s · about 2 min left",
       true,
       0.0},
      {"nothing left at a rate",
       {kGiB, kGiB, 1024, ProgressPhase::Downloading},
       ViewState::Downloading,
       "Downloading 1.0 GB of 1.0 GB · 1.0 KB/s · about 1 s left",
       true,
       1.0},
      {"more done than total",
       {2048, 1024, 1, ProgressPhase::Downloading},
       ViewState::Downloading,
       "Downloading 2.0 KB of 1.0 KB · 1 B/s · about 1 s left",
       true,
       1.0},
      {"verifying",
       {256, 1024, 0, ProgressPhase::Verifying},
       ViewState::Verifying,
       "Checking every file · 256 B of 1.0 KB",
       true,
       0.25},
      {"switching",
       {0, 1, 0, ProgressPhase::Switching},
       ViewState::Switching,
       "Putting the new version in place…",
       false,
       std::nullopt},
      {"finished",
       {1, 1, 0, ProgressPhase::Finished},
       ViewState::Switching,
       "Putting the new version in place…",
       false,
       std::nullopt},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole view also pins the button: it stays Wait with no action in each phase,
    // so a running job can be stopped at most, never started again.
    EXPECT_EQ(progress_view_of(c.progress),
              (View{c.state, c.text, ViewButton::Wait, ViewAction::None, c.can_stop, c.bar}));
  }
}

// Under an hour a started minute counts as a whole one, so 61 s gives 2 min and 3599 s gives 60
// min. From an hour on, the minutes are cut off instead: 7319 s is 2 h and 119 s, shown as 2 h 1
// min. Nothing left still reads as 1 s.
TEST(ProgressView, TimeLeftRoundsAsThePlayerExpects) {
  // A rate of one byte per second makes the remaining bytes the seconds.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "1 s"},       {59, "59 s"},        {60, "1 min"},       {61, "2 min"},
      {3599, "60 min"}, {3600, "1 h 0 min"}, {7319, "2 h 1 min"},
  };
  for (const auto& [seconds, eta] : cases) {
    SCOPED_TRACE(seconds);
    const View view = progress_view_of(Progress{0, seconds, 1, ProgressPhase::Downloading});
    // The words on both sides are part of the search, so that "1 min" cannot be found inside a
    // longer number such as "61 min".
    EXPECT_NE(view.text.find("about " + eta + " left"), std::string::npos) << view.text;
  }
}

// Stop shows at once that the job is stopping, only over a view that
// offers Stop; a report that comes after it, one the job's worker sent
// before it heard the stop, does not bring back the amounts and Stop.
TEST(ProgressView, AfterStopTheViewSaysStoppingUntilTheJobsEnd) {
  CoreFixture f;
  InstallRoom& install = f.shared().install;
  // The sink below is built with this room's stop flag, so a request left standing could hold back
  // the first report as well.
  install.clear_stop_request();
  const engine::ProgressSink sink =
      progress_sink(f.app(), f.shared().page, install.engine_stop_flag());
  const Progress report{256, 1024, 64, ProgressPhase::Downloading};
  sink(report);
  ASSERT_EQ(f.shared().page.view(), progress_view_of(report));

  stop_job(f.app(), f.shared());
  // The stopping view keeps the bar where the last report left it: 256 of 1024 bytes is 0.25.
  const View stopping = stopping_view(0.25);
  EXPECT_EQ(f.shared().page.view(), stopping);
  EXPECT_EQ(stopping.state, ViewState::Stopping);
  EXPECT_EQ(stopping.text, wording::text("state_stopping"));
  EXPECT_FALSE(stopping.can_stop);
  EXPECT_EQ(stopping.action, ViewAction::None);
  // An equal view alone would not show that it was sent to the page a second time, so the number
  // of events is compared too.
  const std::size_t told = f.recorder().emitted().size();
  sink(Progress{512, 1024, 64, ProgressPhase::Downloading});
  sink(Progress{0, 1, 0, ProgressPhase::Switching});
  EXPECT_EQ(f.shared().page.view(), stopping);
  EXPECT_EQ(f.recorder().emitted().size(), told);

  // A view without Stop stays as it is.
  set_view(f.app(), f.shared().page, cancelled_view());
  stop_job(f.app(), f.shared());
  EXPECT_EQ(f.shared().page.view(), cancelled_view());
}

class JobReport : public ::testing::Test {
 protected:
  // Takes the engine's config out of the result without checking it, so these tests need a core
  // fixture whose context can be made.
  JobReport() : config_(*engine_context(f_.shared())) {}
  // Must stay declared before `config_`: members are built in this order, and the config is read
  // from this fixture's state.
  CoreFixture f_;
  engine::EngineConfig config_;
};

// `job_report` does two things: it logs the job's line and returns the closing view, which
// `set_view` then puts on the page. The log is compared as a whole, so a second line would fail
// the test as well.
TEST_F(JobReport, ABuildIsLoggedAndOffersPlay) {
  set_view(f_.app(), f_.shared().page,
           job_report(f_.shared(), config_, "pre-alpha", "apply", JobResult(42)));
  EXPECT_EQ(f_.log_messages(), std::vector<std::string>{"apply pre-alpha: now on build 42"});
  // Nothing readable is installed here, so the version is empty.
  EXPECT_EQ(f_.shared().page.view(),
            (View{ViewState::Ready, wording::text_with("state_ready", {{"version", ""}}),
                  ViewButton::Play, ViewAction::Play, false, std::nullopt}));
}

// A stop arrives as an error like a failure does, but it has its own view and a log line without
// the error's message. Its button checks again first instead of resuming the job directly.
TEST_F(JobReport, AStopIsLoggedAndOffersToTryAgain) {
  set_view(f_.app(), f_.shared().page,
           job_report(f_.shared(), config_, "pre-alpha", "repair",
                      base::fail(engine::EngineError::cancelled())));
  EXPECT_EQ(f_.log_messages(), std::vector<std::string>{"repair pre-alpha: stopped"});
  EXPECT_EQ(f_.shared().page.view(),
            (View{ViewState::Cancelled, wording::text("state_cancelled"), ViewButton::Retry,
                  ViewAction::Check, false, std::nullopt}));
}

TEST_F(JobReport, AFailureLogsItsMessageAndShowsTheProblem) {
  // 1.5 times 1024 cubed bytes needed and 512 times 1024 squared free, which the view writes as
  // 1.5 GB and 512 MB.
  const auto error = engine::EngineError::disk_space(1610612736, 536870912);
  set_view(f_.app(), f_.shared().page,
           job_report(f_.shared(), config_, "test", "rollback", base::fail(error)));
  // The log carries the engine's own message, while the page words the same error for the player.
  EXPECT_EQ(f_.log_messages(),
            std::vector<std::string>{"rollback test failed: " + error.message()});
  const View view = f_.shared().page.view();
  EXPECT_EQ(view.state, ViewState::Error);
  EXPECT_EQ(view.text, "There is not enough room on the disk: 1.5 GB needed, 512 MB free.");
  EXPECT_EQ(view.action, ViewAction::Check);
}

// With a gateway, the closing view follows the session at the job's end: a
// player who signed out while the build work ran is shown what the refresh
// shows a signed-out player, whatever the job's result; its line is logged
// as ever.
TEST(JobReportSession, WithoutASessionEveryResultEndsOnTheSignedOutView) {
  struct Case {
    const char* name;
    bool signed_in;
    JobResult result;
    std::string line;
    View view;
  };
  const auto space = engine::EngineError::disk_space(1610612736, 536870912);
  const std::vector<Case> cases = {
      {"a build, signed out", false, JobResult(42), "apply pre-alpha: now on build 42",
       signed_out_view()},
      {"a stop, signed out", false, base::fail(engine::EngineError::cancelled()),
       "apply pre-alpha: stopped", signed_out_view()},
      {"a failure, signed out", false, base::fail(space),
       "apply pre-alpha failed: " + space.message(), signed_out_view()},
      {"a build, signed in", true, JobResult(42), "apply pre-alpha: now on build 42",
       ready_view("")},
      {"a stop, signed in", true, base::fail(engine::EngineError::cancelled()),
       "apply pre-alpha: stopped", cancelled_view()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that the log holds one line at most and no session carries
    // over from the case before.
    CoreFixture f(testing::local_gateway());
    if (c.signed_in) {
      ASSERT_TRUE(f.shared().account.set_session("kept"));
    }
    const engine::EngineConfig config = *engine_context(f.shared());
    // The report is handed over as a callable. It has to run even when its view gives way to the
    // signed-out one, because running it is what logs the line.
    show_job_report(f.app(), f.shared(),
                    [&] { return job_report(f.shared(), config, "pre-alpha", "apply", c.result); });
    EXPECT_EQ(f.log_messages(), std::vector<std::string>{c.line});
    EXPECT_EQ(f.shared().page.view(), c.view) << f.shared().page.view().text;
  }
}

// A worker that ended before it answered offers the job again, but not to
// a player who signed out meanwhile: the button could only ask to sign in.
TEST(WorkerJobReport, SignedOutTheWorkersEndClosesOnTheSignedOutView) {
  // The view to fall back on is chosen by the caller, here the button and action of an update.
  const View again = worker_lost_view(ViewButton::Update, ViewAction::Apply);
  for (const bool signed_in : {true, false}) {
    SCOPED_TRACE(signed_in ? "signed in" : "signed out");
    CoreFixture f(testing::local_gateway());
    if (signed_in) {
      ASSERT_TRUE(f.shared().account.set_session("kept"));
    }
    // A result of 0 is no build here: `worker_job_report` logs it as a failure with no answer,
    // where `job_report` logs a build number as success.
    show_job_report(f.app(), f.shared(), [&] {
      return worker_job_report(f.shared(), "pre-alpha", "apply", JobResult(0), again);
    });
    EXPECT_EQ(f.log_messages(), std::vector<std::string>{"apply pre-alpha failed: no answer"});
    EXPECT_EQ(f.shared().page.view(), signed_in ? again : signed_out_view())
        << f.shared().page.view().text;
  }
}

}  // namespace
}  // namespace launcher
