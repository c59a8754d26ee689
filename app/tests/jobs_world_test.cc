// Install, update, stop and resume, repair and rollback through the page's
// commands, against the local world.

#include <gtest/gtest.h>

#include "engine/state_files.h"
#include "fakegateway/fake_gateway.h"
#include "launcher/page/views.h"
#include "wording/wording.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

using testing::WorldJobs;

// Gives none both when the pointer is not set and when it cannot be read, so comparing with a
// build number fails in either case, but the failure does not tell which it was.
std::optional<std::uint64_t> pointer(const std::filesystem::path& root, engine::Pointer which) {
  auto read = engine::read_pointer(root, which);
  return read ? *read : std::nullopt;
}

// The command replies as soon as the job is started, and `job_done` waits for its end. The views
// recorded from then on are the evidence for the order of the phases and for the bar.
TEST(Jobs, InstallFromNothingShowsProgressThatNeverGoesBackAndEndsReady) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  const View offered = w.refreshed();
  EXPECT_EQ(offered.state, ViewState::NeedsInstall);
  ASSERT_EQ(offered.action, ViewAction::Apply);
  // The views of the refresh are already recorded; only those after this count belong to the
  // install.
  const std::size_t before = w.views().size();

  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());

  const std::vector<nlohmann::json> views = w.views();
  std::vector<std::string> states;
  std::string phase;
  double last = 0.0;
  for (std::size_t i = before; i < views.size(); ++i) {
    const std::string state = views[i]["state"];
    // Repeated reports of one state count once, but a state that came back later would be listed
    // again and fail the comparison below.
    if (states.empty() || states.back() != state) states.push_back(state);
    // Each phase measures its own amounts, so the bar may fall back to the start when the state
    // changes, though not within a state.
    if (state != phase) last = 0.0;
    phase = state;
    // Phases without a bar have no number here and are left out of the comparison.
    if (views[i]["progress"].is_number()) {
      const double fraction = views[i]["progress"];
      EXPECT_GE(fraction, last) << "in " << state;
      EXPECT_LE(fraction, 1.0);
      last = fraction;
    }
  }
  // "checking" is not among them: the install goes by the check that the refresh has just kept.
  EXPECT_EQ(states, (std::vector<std::string>{"preparing", "downloading", "verifying", "switching",
                                              "ready"}));
  EXPECT_EQ(w.st().page.view(),
            (View{ViewState::Ready, wording::text_with("state_ready", {{"version", "0.4.120"}}),
                  ViewButton::Play, ViewAction::Play, false, std::nullopt}));
  EXPECT_TRUE(w.logged("apply pre-alpha: now on build 120"));
  EXPECT_EQ(pointer(w.channel_root(), engine::Pointer::Current), 120u);
  EXPECT_FALSE(w.st().jobs.job_running());
}

TEST(Jobs, AnUpdateFetchesOnlyTheChangedFile) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(w.install());

  ASSERT_TRUE(w.publish_pre_alpha(121));
  const manifest::Manifest& m = w.last_published();
  const std::string pack = WorldJobs::blob_of(m, "data/paks/core.pak");
  const std::string changed = WorldJobs::blob_of(m, "data/world.txt");
  // The counter runs on from the first install, so it is noted before the update and must be the
  // same after it.
  const std::uint64_t pack_sent = w.world().downloads().bytes_sent(pack);

  const View offered = w.refreshed();
  EXPECT_EQ(offered.state, ViewState::NeedsUpdate);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().page.view().state, ViewState::Ready) << w.st().page.view().text;
  EXPECT_TRUE(w.logged("apply pre-alpha: now on build 121"));
  EXPECT_EQ(w.world().downloads().bytes_sent(pack), pack_sent);
  // One request in all, though the first install fetched this path too: the changed contents are a
  // blob of their own, which was not asked for before.
  EXPECT_EQ(w.world().downloads().requests(changed), 1u);
  EXPECT_EQ(pointer(w.channel_root(), engine::Pointer::Previous), 120u);
}

TEST(Jobs, AStoppedDownloadResumesFromItsPartFile) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  const View offered = w.refreshed();
  ASSERT_EQ(offered.action, ViewAction::Apply);
  // Copied, as the "Retry" further down makes a new check while `m` is still needed.
  const manifest::Manifest m = w.st().install.last_check()->manifest;
  // At 512 KiB a second, the 256 KiB waited for below take about half a second, which leaves the
  // download running while the other commands are tried.
  const std::string pack = w.pace(m, "data/paks/core.pak", std::uint64_t{512} * 1024);
  std::uint64_t pack_size = 0;
  for (const auto& file : m.files) {
    if (file.path == "data/paks/core.pak") pack_size = file.size;
  }

  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.downloading_past(pack, std::uint64_t{256} * 1024));
  // While the install runs, every other job is refused.
  EXPECT_EQ(w.run("set_channel", R"({"channel":"test"})"),
            CommandReply::error(wording::text("err_busy")));
  // Unlike `set_channel`, these two give the same reply when refused as when started. Only the
  // log, searched below, shows that neither ran.
  EXPECT_EQ(w.run("rollback"), CommandReply::null());
  EXPECT_EQ(w.run("repair"), CommandReply::null());
  EXPECT_EQ(w.run("stop"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().page.view(), (View{ViewState::Cancelled, wording::text("state_cancelled"),
                                      ViewButton::Retry, ViewAction::Check, false, std::nullopt}));
  EXPECT_TRUE(w.logged("apply pre-alpha: stopped"));
  for (const std::string& line : w.core().log_messages()) {
    EXPECT_EQ(line.find("rollback"), std::string::npos) << line;
    EXPECT_EQ(line.find("repair"), std::string::npos) << line;
  }
  const std::uint64_t first_run = w.world().downloads().bytes_sent(pack);
  // Had the whole pack been sent before the stop, there would be nothing to resume and the rest of
  // the test would prove nothing.
  ASSERT_LT(first_run, pack_size);

  // A rate of 0 takes the pace off, so that the second run goes at full speed.
  w.pace(m, "data/paks/core.pak", 0);
  // "Retry" checks again, then the install picks up the part file.
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  ASSERT_EQ(w.st().page.view().action, ViewAction::Apply);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().page.view().state, ViewState::Ready) << w.st().page.view().text;
  // The server counts over both runs, so the first is taken off. Less than the whole pack in the
  // second run, together with the range header below, shows that the download went on from the
  // part file.
  const std::uint64_t second_run = w.world().downloads().bytes_sent(pack) - first_run;
  EXPECT_LT(second_run, pack_size);
  const auto last = w.world().downloads().last(pack);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->header("range").has_value());
}

TEST(Jobs, RepairRestoresADamagedFile) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(w.install());
  const std::filesystem::path file = w.channel_root() / "builds/120/data/maps/river-ford.map";
  const std::string good = testsupport::read_file(file);
  std::string bad = good;
  // Changes one byte and keeps the length, so the damage shows in the contents and not in the
  // file's size.
  bad[0] = bad[0] == 'x' ? 'y' : 'x';
  testsupport::write_file(file, bad);

  EXPECT_EQ(w.run("repair"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_TRUE(w.logged("repair pre-alpha: now on build 120"));
  EXPECT_EQ(testsupport::read_file(file), good);
  EXPECT_EQ(w.st().page.view().state, ViewState::Ready);
}

TEST(Jobs, RepairWithNothingInstalledSaysSo) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  EXPECT_EQ(w.run("repair"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_TRUE(
      w.logged("repair pre-alpha failed: " + engine::EngineError::not_installed().message()));
  EXPECT_EQ(w.st().page.view(), (View{ViewState::Error, wording::text("err_not_installed"),
                                      ViewButton::Retry, ViewAction::Check, false, std::nullopt}));
}

// A rollback swaps the two pointers instead of dropping the newer build: from 121 with 120 before
// it to 120 with 121 before it. A second rollback therefore goes forward again. With no previous
// build it ends in an error.
TEST(Jobs, RollbackReturnsToThePreviousBuildAndBackAgain) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  EXPECT_EQ(w.run("rollback"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().page.view().text, wording::text("err_no_previous"));

  ASSERT_TRUE(w.install());
  ASSERT_TRUE(w.publish_pre_alpha(121));
  ASSERT_TRUE(w.install());

  EXPECT_EQ(w.run("rollback"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_TRUE(w.logged("rollback pre-alpha: now on build 120"));
  EXPECT_EQ(w.st().page.view().text, wording::text_with("state_ready", {{"version", "0.4.120"}}));
  EXPECT_EQ(pointer(w.channel_root(), engine::Pointer::Current), 120u);
  EXPECT_EQ(pointer(w.channel_root(), engine::Pointer::Previous), 121u);

  EXPECT_EQ(w.run("rollback"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(pointer(w.channel_root(), engine::Pointer::Current), 121u);
  EXPECT_EQ(pointer(w.channel_root(), engine::Pointer::Previous), 120u);
}

TEST(Jobs, NotEnoughSpaceIsShownBeforeAnyDownload) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(w.publish_pre_alpha_claiming_a_petabyte());
  const View offered = w.refreshed();
  ASSERT_EQ(offered.action, ViewAction::Apply) << offered.text;

  // Noted after the refresh, since the check itself fetches the manifest from this server. From
  // here on the job must fail without one more request.
  const std::size_t requests = w.world().downloads().total_requests();
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  const View view = w.st().page.view();
  EXPECT_EQ(view.state, ViewState::Error);
  // Only the start is compared, as the free space depends on the machine's disk.
  EXPECT_EQ(view.text.rfind("There is not enough room on the disk: ", 0), 0u) << view.text;
  EXPECT_TRUE(w.logged_starting("apply pre-alpha failed: not enough disk space: "));
  EXPECT_EQ(w.world().downloads().total_requests(), requests);
}

TEST(Jobs, ExpiredAndOlderBuildsAreShownAsProblems) {
  {
    WorldJobs w;
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(w.publish(WorldJobs::pre_alpha(), WorldJobs::files_of(WorldJobs::pre_alpha()),
                          std::chrono::hours(48), std::chrono::hours(1)));
    EXPECT_EQ(w.refreshed(), (View{ViewState::Error, wording::text("err_expired"),
                                   ViewButton::Retry, ViewAction::Check, false, std::nullopt}));
  }
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(w.install());
  // Build 119 is lower than the installed 120. The view shows the problem but still offers Play,
  // because the installed build is there to start; the expired case above has nothing installed
  // and offers Retry.
  ASSERT_TRUE(w.publish_pre_alpha(119, std::chrono::hours(1)));
  EXPECT_EQ(w.refreshed(), (View{ViewState::Error, wording::text("err_stale"), ViewButton::Play,
                                 ViewAction::Play, false, std::nullopt}));
}

// A refresh that ran before the channel changed kept the other channel's
// check: the install must check the channel now chosen instead.
TEST(Jobs, AKeptCheckOfAnotherChannelIsCheckedAgainFirst) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  // Set directly in the settings and not through the page's command, so that the check of
  // pre-alpha stays kept and the page still offers Apply.
  w.st().settings.change_settings([](LauncherSettings& s) { s.channel = "test"; });

  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  const View view = w.st().page.view();
  // The job ends with the new channel's offer and installs nothing; the player has to press the
  // button again. That neither channel has a builds folder and no apply line is logged confirms
  // it.
  EXPECT_EQ(view.state, ViewState::NeedsInstall);
  EXPECT_EQ(w.st().install.last_check()->manifest.channel, "test");
  EXPECT_FALSE(std::filesystem::exists(w.channel_root("test") / "builds"));
  EXPECT_FALSE(std::filesystem::exists(w.channel_root("pre-alpha") / "builds"));
  bool checked = false;
  for (const std::string& line : w.core().log_messages()) {
    if (line.rfind("check test: UpdateAvailable { from: None, to: 118, ", 0) == 0) checked = true;
    EXPECT_NE(line.rfind("apply ", 0), 0u) << line;
  }
  EXPECT_TRUE(checked);
}

// A sign-out while a refresh waits on the network stands: the refresh shows
// nothing and keeps nothing of the session that is gone.
TEST(Jobs, ARefreshInFlightDoesNotUndoASignOut) {
  // The two places where the refresh can be waiting: for the gateway, or after that for the
  // manifest from the download server.
  struct Stall {
    const char* name;
    bool gateway;  // else the download server's manifest
  };
  for (const Stall& stall : {Stall{"the gateway's answer", true}, Stall{"the manifest", false}}) {
    SCOPED_TRACE(stall.name);
    WorldJobs w(true);
    ASSERT_TRUE(w.ready());
    (void)w.st().account.set_session(w.world().gateway().issue_session("player"));
    testserver::Server& server =
        stall.gateway ? w.world().gateway().server() : w.world().downloads();
    const std::string path =
        stall.gateway ? fakegateway::kManifestPath : "/" + world::manifest_path("pre-alpha");
    // Held before the refresh starts, and waited for after it, so that the sign-out is certain to
    // fall in the middle of the request.
    server.hold(path);
    EXPECT_EQ(w.run("refresh"), CommandReply::null());
    ASSERT_TRUE(server.wait_until_held(path));
    EXPECT_EQ(w.run("sign_out"), CommandReply::null());
    server.release(path);
    // The checks below mean something only once the released refresh has run to its end, as until
    // then it could still write its result.
    ASSERT_TRUE(w.job_done());
    EXPECT_EQ(w.st().page.view(), signed_out_view());
    EXPECT_TRUE(w.st().account.channels().empty());
    EXPECT_FALSE(w.st().install.last_check().has_value());
  }
}

}  // namespace
}  // namespace launcher
