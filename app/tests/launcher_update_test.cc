// The launcher's update of itself as the player meets it: the self-update
// thread's cycle against a feed on this machine signed with a key of the
// test's own, the update notice it pushes, and installing the kept update
// now or at the next start with the world's test installer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "core_fixture.h"
#include "feed_fixture.h"
#include "file_wait.h"
#include "install_worker/client.h"
#include "launcher/install/engine_context.h"
#include "launcher/install/install_jobs.h"
#include "launcher/launcher_update/updater.h"
#include "launcher/page/events.h"
#include "launcher/top/startup.h"
#include "nlohmann/json.hpp"
#include "platform/testsupport/fake_clock.h"
#include "platform/testsupport/map_environment.h"
#include "testsupport/temp_folder.h"
#include "updater/files.h"
#include "wording/wording.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing::CoreFixture;
using testsupport::read_file;
using testsupport::write_file;
using updater::testing::Publisher;

// The tests publish a signed release, run update cycles directly instead of waiting for the
// schedule, and then read the outcome from the notice, the recorded "update" events, the log and
// the files below the launcher's data folder. A cycle leaves a kept update behind, and the tests
// of choosing, resuming and installing start from that. Issue times matter as much as versions:
// the accepted one is written to accepted-stable, and a feed issued earlier is refused. The
// installer runs as a process of its own, so its work is seen only through the record file it
// leaves.
constexpr const char* kIssued = "2026-10-02T08:00:00Z";

// The members are complete before the constructor's body runs, so the body can use both the
// launcher core and the publisher. The body also has to run before the first cycle, which would
// otherwise read the built-in feed.
class LauncherUpdate : public ::testing::Test {
 protected:
  LauncherUpdate() {
    f.shared().launcher_update.replace_built_ins(pub.built_ins());
    ::setenv("QN_TEST_INSTALLER_RECORD", record().c_str(), 1);
  }
  // The environment belongs to the whole test process, so a variable left set would point a later
  // test's installer at this test's data folder.
  ~LauncherUpdate() override { ::unsetenv("QN_TEST_INSTALLER_RECORD"); }

  fs::path launcher_dir() const { return f.data_dir() / "launcher"; }
  fs::path updates() const { return launcher_dir() / "updates"; }
  fs::path record() const { return f.data_dir() / "installer-record.txt"; }

  // The states come in the order they were emitted, counted from the start of the fixture. A test
  // interested only in later events notes the size first and compares from there.
  std::vector<std::string> update_events() {
    std::vector<std::string> states;
    for (const auto& e : f.recorder().emitted()) {
      if (e.event == "update") states.push_back(nlohmann::json::parse(e.payload)["state"]);
    }
    return states;
  }
  // What the installer wrote, once it has: the installer is a process of
  // its own, which tells the launcher nothing, and renames its whole record
  // into place.
  std::string installer_record() const {
    // Since the record appears by a rename, any text that isn't empty is the whole record, and no
    // test needs to wait for a particular last line.
    return testing::file_once(record(), [](const std::string& text) { return !text.empty(); });
  }
  UpdateView notice() { return f.shared().launcher_update.view(); }
  // The returned release is what the notice and the kept update are compared with. Two releases
  // may share the default issue time, because a feed issued at the accepted time still passes;
  // only an earlier one is refused. A test that gives a later time moves the accepted one forward.
  manifest::LauncherRelease publish(const std::string& version,
                                    const std::string& issued = kIssued) {
    return pub.publish(version, issued, installer);
  }
  void cycle() { run_update_cycle(f.app(), f.shared()); }
  // The whole message has to match. Where a message ends in a system's own words, the tests
  // compare the beginning of the last log line instead.
  bool logged(const std::string& line) const {
    const auto log = f.log_messages();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // Waits for the install worker, which clears `busy` as its last step.
  void wait_for_install() {
    f.idle();
    // A fatal assertion returns only from this helper, so a test that calls it goes on to its own
    // checks even when this one fails.
    ASSERT_FALSE(f.shared().jobs.job_running());
  }

  CoreFixture f;
  Publisher pub;
  // The bytes of a program that really runs, so that a downloaded update can be started. Tests
  // that need a damaged installer change a copy or write a longer file, and leave this one as it
  // is for further releases.
  std::string installer = read_file(QN_TEST_INSTALLER);
};

// Uses a plain CoreFixture, because the LauncherUpdate fixture replaces the very built-ins that
// are under test here.
TEST(LauncherUpdateConfig, TheFeedComesFromTheBuiltInBaseWhateverMovesTheGamesDownloads) {
  CoreFixture f;
  f.shared().settings.change_settings(
      [](LauncherSettings& s) { s.dl_base = "https://elsewhere.example/"; });
  auto config = load_updater_config(f.shared());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->feed.href(), built_in_download_base() + "launcher/stable/latest.json");
  EXPECT_EQ(config->launcher_dir, f.data_dir() / "launcher");
  EXPECT_FALSE(config->allow_plain_http);
#ifndef QN_LOCAL_UPDATE_FEED
  // Only a build without QN_LOCAL_UPDATE_FEED has to ignore these two variables, so the check is
  // compiled for that build alone.
  const updater::BuiltIns built_ins = launcher_update_built_ins(platform::MapEnvironment(
      {{"QN_UPDATE_BASE", "http://127.0.0.1:1/"}, {"QN_DL_BASE", "http://127.0.0.1:2/"}}));
  EXPECT_EQ(built_ins.download_base, built_in_download_base());
  EXPECT_FALSE(built_ins.allow_plain_http);
#endif

  // Channel names are matched with their case: "Stable" is not "stable". The bad name gives no
  // configuration at all, rather than a fall back to the default channel, and the reason is
  // logged.
  f.shared().settings.change_settings([](LauncherSettings& s) { s.launcher_feed = "Stable"; });
  EXPECT_FALSE(load_updater_config(f.shared()));
  EXPECT_EQ(f.log_messages().back(),
            "launcher update: the feed could not be read: invalid manifest: unknown launcher "
            "channel");
}

// Three cycles find nothing to offer, the first with an empty feed and two with 0.1.1, yet only
// one "none" event goes out, because an unasked cycle tells the page only of a notice that
// changed.
TEST_F(LauncherUpdate, NothingPublishedOrTheNewestOffersNothing) {
  cycle();
  EXPECT_TRUE(logged("launcher update: no launcher release is published on this feed"));
  publish("0.1.1");
  cycle();
  cycle();
  const auto log = f.log_messages();
  EXPECT_EQ(std::count(log.begin(), log.end(), "launcher update: this launcher is the newest"), 2);
  EXPECT_EQ(update_events(), std::vector<std::string>{"none"});
  EXPECT_EQ(notice(), up_to_date_view());
  // The later issue time gets this feed past the age check, and its version is then too old. Its
  // time is stored as accepted all the same, so a feed issued before 2026-10-03 would be refused
  // from here on.
  publish("0.1.0", "2026-10-03T00:00:00Z");
  cycle();
  EXPECT_TRUE(logged("launcher update: the feed names 0.1.0, older than this launcher; ignored"));
  EXPECT_EQ(read_file(launcher_dir() / "accepted-stable"), "2026-10-03T00:00:00Z");
}

// The Settings line is the text of a notice that offers nothing: it says
// the launcher is up to date only while the last check said so (a feed
// that answers 404 says that nothing is published).
TEST_F(LauncherUpdate, TheSettingsLineSaysUpToDateOnlyAfterACheckThatSaidSo) {
  const updater::BuiltIns reachable = pub.built_ins();
  updater::BuiltIns unreachable = reachable;
  // Nothing listens on port 1 of this machine: the connection is refused.
  unreachable.download_base = "http://127.0.0.1:1/";
  // One stage of a single running story: `before` changes the server or the feed, a cycle follows,
  // and `line` is the text expected then. The stages build on each other, so their order can't be
  // changed freely.
  struct Step {
    const char* name;
    std::function<void()> before;
    std::string line;
  };
  const std::string up_to_date = wording::text("settings_update_none");
  const std::string silent_server = wording::text("state_offline");
  const std::vector<Step> steps = {
      {"not published", [] {}, up_to_date},
      {"the server does not answer",
       [&] { f.shared().launcher_update.replace_built_ins(unreachable); }, silent_server},
      {"the newest",
       [&] {
         f.shared().launcher_update.replace_built_ins(reachable);
         publish("0.1.1");
       },
       up_to_date},
      {"the server goes quiet again",
       [&] { f.shared().launcher_update.replace_built_ins(unreachable); }, silent_server},
      {"an older one",
       [&] {
         f.shared().launcher_update.replace_built_ins(reachable);
         publish("0.1.0", "2026-10-03T00:00:00Z");
       },
       up_to_date},
  };
  // Until a check has ended the line stays empty, since nothing yet bears out a claim to be up to
  // date.
  EXPECT_EQ(notice().text, "");  // before the first check
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    cycle();
    // A silent server isn't a failed update: the state is None in each stage and only the text
    // tells the cases apart.
    EXPECT_EQ(notice().state, UpdateState::None);
    EXPECT_EQ(notice().text, step.line);
  }
}

TEST_F(LauncherUpdate, ANewerReleaseIsDownloadedShownAndKept) {
  const auto release = publish("0.2.0");
  cycle();
  EXPECT_TRUE(logged("launcher update: 0.2.0 found; downloading"));
  EXPECT_TRUE(logged("launcher update: 0.2.0 downloaded and verified"));
  const auto events = update_events();
  // How many progress events a download sends depends on its timing, so only the first and the
  // last state are fixed.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), "downloading");
  EXPECT_EQ(events.back(), "ready");
  EXPECT_EQ(notice(), update_ready_view(release, false));
  EXPECT_EQ(notice().text, wording::text_with("update_ready", {{"version", "0.2.0"}}));
  const auto kept = f.shared().launcher_update.kept_update();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->release, release);
  EXPECT_EQ(kept->installer_path, updates() / "QuennithSetup-0.2.0.exe");

  // The same release again: nothing downloaded, nothing said.
  const std::size_t before = update_events().size();
  // The feed is read again, but the installer kept from the first cycle still matches it, so the
  // server's count of installer requests stays at 1.
  cycle();
  EXPECT_EQ(update_events().size(), before);
  EXPECT_EQ(pub.server().requests(Publisher::installer_path(release)), 1u);
}

// Version and installer stay the same while the notes and issue time change. The kept release and
// the notice must take over the new notes, and one installer request over both cycles shows that
// the file on disk was reused.
TEST_F(LauncherUpdate, AReleaseDifferingOnlyInItsNotesIsKeptWithoutFetchingAgain) {
  const auto first = publish("0.2.0");
  cycle();
  auto renoted = first;
  renoted.notes = "Other words for the same installer.";
  renoted.issued_at = "2026-10-03T00:00:00Z";
  pub.publish(renoted, installer);
  cycle();
  EXPECT_TRUE(logged("launcher update: 0.2.0 found; downloading"));
  EXPECT_EQ(f.shared().launcher_update.kept_update()->release, renoted);
  EXPECT_EQ(notice().notes, "Other words for the same installer.");
  EXPECT_EQ(pub.server().requests(Publisher::installer_path(first)), 1u);
}

TEST_F(LauncherUpdate, ANewerReleaseReplacesTheKeptOneAndKeepsTheChoice) {
  publish("0.1.9");
  cycle();
  ASSERT_TRUE(f.shared().launcher_update.kept_update());
  // The choice can be made only while an update is kept, which is why the assertion comes first.
  // It belongs to the next start and not to 0.1.9, so it must carry over to 0.2.0 below.
  set_update_on_start(f.app(), f.shared(), true);
  EXPECT_EQ(notice().state, UpdateState::Scheduled);

  const auto newer = publish("0.2.0", "2026-10-03T00:00:00Z");
  cycle();
  EXPECT_EQ(notice(), update_ready_view(newer, true));
  EXPECT_EQ(f.shared().launcher_update.kept_update()->release, newer);
  // Only the newest installer stays on disk; the replaced one is removed along with its place as
  // the kept update.
  EXPECT_FALSE(fs::exists(updates() / "QuennithSetup-0.1.9.exe"));
  EXPECT_TRUE(updater::install_on_start_chosen(launcher_dir()));
}

// The newer release's failure is told, not the older kept one's readiness;
// the older one stays kept all the same.
TEST_F(LauncherUpdate, AFailedDownloadOfANewerReleaseShowsItsOwnNotice) {
  const auto kept = publish("0.1.9");
  cycle();
  ASSERT_EQ(notice(), update_ready_view(kept, false));

  const auto newer = publish("0.2.0", "2026-10-03T00:00:00Z");
  // Only the installer's path answers 404. The feed itself is still read, so the cycle knows of
  // 0.2.0 and fails while downloading it.
  pub.server().script(Publisher::installer_path(newer), testserver::Script{.status = 404});
  cycle();
  const auto log = f.log_messages();
  EXPECT_EQ(log.back().rfind("launcher update: 0.2.0: the download server did not answer: ", 0),
            0u);
  // A download that got no answer leaves an empty notice, not a Failed one, which is for an
  // installer that arrived and didn't match.
  EXPECT_EQ(notice(), UpdateView{});
  EXPECT_EQ(f.shared().launcher_update.kept_update()->release, kept);

  std::string altered = installer;
  // Flipping one bit keeps the length, so the size check passes and only the hash can tell the
  // difference.
  altered[100] ^= 1;
  const auto damaged = publish("0.2.1", "2026-10-04T00:00:00Z");
  // The first publish described the good installer. This one serves the altered bytes under that
  // same signed description, so the download ends but fails its verification.
  pub.publish(damaged, altered);
  cycle();
  EXPECT_EQ(notice().state, UpdateState::Failed);
  EXPECT_EQ(notice().text, wording::text("update_damaged"));
  EXPECT_EQ(f.shared().launcher_update.kept_update()->release, kept);
}

TEST_F(LauncherUpdate, FailuresWithNothingKeptShowTheirNotice) {
  const auto release = publish("0.2.0");
  pub.server().script(Publisher::installer_path(release), testserver::Script{.status = 404});
  cycle();
  EXPECT_EQ(notice(), UpdateView{});
  EXPECT_FALSE(f.shared().launcher_update.kept_update());

  std::string altered = installer;
  altered[100] ^= 1;
  pub.publish(release, altered);
  cycle();
  EXPECT_EQ(notice().state, UpdateState::Failed);
  EXPECT_EQ(notice().text, wording::text("update_damaged"));
  // The partial file has to go as well, or the damaged bytes would stay on disk after the failure.
  EXPECT_FALSE(fs::exists(updates() / "QuennithSetup-0.2.0.exe.part"));

  // Makes the published feed stale without publishing anything: it was issued on 2026-10-02,
  // before the 2026-10-09 now recorded as accepted. With no update kept, the refusal itself
  // becomes the notice.
  write_file(launcher_dir() / "accepted-stable", "2026-10-09T00:00:00Z");
  cycle();
  EXPECT_EQ(notice().state, UpdateState::Ignored);
  EXPECT_EQ(notice().text, wording::text("update_stale"));
}

// The counterpart of the stale feed with nothing kept: the refusal is only logged, because the
// verified update on disk can still be installed and its notice is worth more to the player.
TEST_F(LauncherUpdate, AFeedRefusedWhileAnUpdateIsKeptLeavesItsNotice) {
  const auto release = publish("0.2.0");
  cycle();
  write_file(launcher_dir() / "accepted-stable", "2026-10-09T00:00:00Z");
  cycle();
  EXPECT_TRUE(
      logged("launcher update: the feed was issued at 2026-10-02T08:00:00Z, before "
             "2026-10-09T00:00:00Z (already accepted)"));
  EXPECT_EQ(notice(), update_ready_view(release, false));
}

TEST_F(LauncherUpdate, TheStartBringsBackAKeptUpdateOrSaysWhyNot) {
  const auto release = publish("0.2.0");
  cycle();
  // Drops the update from memory but leaves its files, which is the state a newly started launcher
  // finds. The resume has to rebuild the kept update and its notice from disk.
  f.shared().launcher_update.forget_kept_update();
  resume_update_at_start(f.app(), f.shared());
  EXPECT_EQ(f.shared().launcher_update.kept_update()->release, release);
  EXPECT_EQ(notice(), update_ready_view(release, false));

  // One byte more is enough for the size check to refuse the file. The whole updates folder is
  // then removed, so the next start doesn't meet the same damaged update again.
  write_file(updates() / "QuennithSetup-0.2.0.exe", installer + "x");
  resume_update_at_start(f.app(), f.shared());
  EXPECT_TRUE(
      logged("launcher update kept from before: the installer does not match the signed "
             "feed (size)"));
  EXPECT_EQ(notice().text, wording::text("update_damaged"));
  EXPECT_FALSE(fs::exists(updates()));
}

// Traced on the fake clock: the report at 0 ms goes out, the one at 100 ms is held back, the one
// at 200 ms goes out because all 4096 bytes are there, and the one at 500 ms goes out because 300
// ms have passed. That makes three events from four calls.
TEST_F(LauncherUpdate, ProgressReachesThePageAtMostEvery250MsAndAtTheEnd) {
  platform::FakeClock clock;
  UpdateProgressSink sink{f.app(), &f.shared().launcher_update, "0.2.0", {}, &clock};
  // Puts the last report a full second back, well beyond 250 ms, so the first call is due at once.
  sink.last_report = clock.monotonic_now() - std::chrono::seconds(1);
  on_update_download_progress(sink, 1024, 4096);  // the first at once
  clock.sleep_for(std::chrono::milliseconds(100));
  on_update_download_progress(sink, 2048, 4096);  // too soon
  clock.sleep_for(std::chrono::milliseconds(100));
  on_update_download_progress(sink, 4096, 4096);  // the end, always
  clock.sleep_for(std::chrono::milliseconds(300));
  // A total of 0 means the size isn't known, so the notice carries no progress value instead of
  // dividing by zero.
  on_update_download_progress(sink, 0, 0);
  EXPECT_EQ(update_events(),
            (std::vector<std::string>{"downloading", "downloading", "downloading"}));
  UpdateView done = notice();
  EXPECT_EQ(done.progress, std::nullopt);
  // No time has passed since the last report, but the download is complete, and that goes out
  // regardless of the interval.
  on_update_download_progress(sink, 4096, 4096);
  done = notice();
  EXPECT_EQ(done.text,
            wording::text_with("update_downloading",
                               {{"version", "0.2.0"}, {"done", "4.0 KB"}, {"total", "4.0 KB"}}));
  EXPECT_EQ(done.progress, 1.0);
  EXPECT_FALSE(done.can_install);
}

// "Look for an update" hears how its check ended even when the notice
// stays as it was: the page waits for that to say the look is over.
TEST_F(LauncherUpdate, AnAskedCheckTellsItsOutcomeAlsoWhenNothingChanged) {
  publish("0.1.1");
  cycle();
  ASSERT_EQ(update_events(), std::vector<std::string>{"none"});
  cycle();
  EXPECT_EQ(update_events(), std::vector<std::string>{"none"}) << "an unasked cycle tells nothing";
  run_asked_update_cycle(f.app(), f.shared());
  EXPECT_EQ(update_events(), (std::vector<std::string>{"none", "none"}));
  EXPECT_EQ(notice(), up_to_date_view());

  // With the newest release already kept, and with the server gone while
  // it stays kept, the ready notice is told again.
  publish("0.2.0");
  cycle();
  ASSERT_EQ(notice().state, UpdateState::Ready);
  // Events up to here include the download of 0.2.0, so the comparison below starts from this
  // count and sees only the two asked checks.
  const std::size_t before = update_events().size();
  run_asked_update_cycle(f.app(), f.shared());
  updater::BuiltIns unreachable = pub.built_ins();
  unreachable.download_base = "http://127.0.0.1:1/";
  // The second asked check meets a refused connection. Because 0.2.0 is still kept, the page hears
  // "ready" again and not that the server is silent.
  f.shared().launcher_update.replace_built_ins(unreachable);
  run_asked_update_cycle(f.app(), f.shared());
  const std::vector<std::string> events = update_events();
  EXPECT_EQ(
      std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(before), events.end()),
      (std::vector<std::string>{"ready", "ready"}));
}

// "Look for an update" against a feed that answers 404 (the Publisher's
// server on 127.0.0.1, with nothing published yet) ends on what it found:
// nothing newer than this launcher.
TEST_F(LauncherUpdate, ALookAtAFeedThatAnswers404EndsSayingTheLauncherIsUpToDate) {
  run_asked_update_cycle(f.app(), f.shared());
  EXPECT_TRUE(logged("launcher update: no launcher release is published on this feed"));
  ASSERT_FALSE(f.recorder().emitted().empty());
  EXPECT_EQ(f.recorder().emitted().back().event, "update");
  EXPECT_EQ(f.recorder().emitted().back().payload, update_json(up_to_date_view()));
  EXPECT_EQ(notice().text, wording::text("settings_update_none"));
  EXPECT_FALSE(f.shared().launcher_update.has_kept_update());
}

// The fake clock moves forward when it is slept on, so the six hours (21600 seconds) between
// cycles pass without real waiting.
TEST_F(LauncherUpdate, TheWaitEndsAtTheDeadlineOrAtTheFirstPollAfterARaise) {
  platform::FakeClock clock;
  const auto start = clock.monotonic_now();
  wait_for_next_update_cycle(f.shared().launcher_update, clock);
  EXPECT_EQ(clock.monotonic_now() - start, std::chrono::seconds(21600));

  f.shared().launcher_update.request_check();
  const auto raised = clock.monotonic_now();
  wait_for_next_update_cycle(f.shared().launcher_update, clock);
  // The request was raised before the wait began, so the first poll sees it and the clock doesn't
  // move. The wait also clears the request; left raised, it would cut the next wait short too.
  EXPECT_EQ(clock.monotonic_now(), raised);
  EXPECT_FALSE(f.shared().launcher_update.check_requested());
}

TEST_F(LauncherUpdate, TheBuildThatNeedsTheKeptLauncherOffersIt) {
  publish("0.2.0");
  cycle();
  const View old{ViewState::LauncherOld, "old", ViewButton::Wait,
                 ViewAction::None,       false, std::nullopt};
  // With 0.2.0 kept, a required 0.2.0 or 0.1.9 is met and the update is offered. A required 0.2.1
  // is not, since installing 0.2.0 wouldn't help, and a running game holds the offer back even
  // when the version is enough.
  struct Case {
    const char* required;
    bool game_running;
    ViewState state;
  };
  const Case cases[] = {
      {"0.2.0", false, ViewState::LauncherUpdate},
      {"0.1.9", false, ViewState::LauncherUpdate},
      {"0.2.1", false, ViewState::LauncherOld},
      {"0.2.0", true, ViewState::LauncherOld},
  };
  for (const Case& c : cases) {
    // An accepted offer replaces the view, so each case has to begin again from the LauncherOld
    // one.
    set_view(nullptr, f.shared().page, old);
    f.shared().launcher_update.require_launcher(c.required);
    c.game_running ? f.shared().play.mark_game_running() : f.shared().play.mark_game_ended();
    offer_launcher_update(f.app(), f.shared());
    EXPECT_EQ(f.shared().page.view().state, c.state) << c.required;
  }
  // The last case left the game marked as running, which would block the offer whose full view is
  // compared here.
  f.shared().play.mark_game_ended();
  f.shared().launcher_update.require_launcher("0.2.0");
  set_view(nullptr, f.shared().page, old);
  offer_launcher_update(f.app(), f.shared());
  EXPECT_EQ(f.shared().page.view(),
            (View{ViewState::LauncherUpdate,
                  wording::text_with("state_launcher_update", {{"version", "0.2.0"}}),
                  ViewButton::UpdateLauncher, ViewAction::UpdateLauncher, false, std::nullopt}));
}

TEST_F(LauncherUpdate, TheChoiceOfTheNextStartIsStoredAndShown) {
  // With no update kept there is nothing to install at the next start, so the call stores no
  // choice and sends no event.
  set_update_on_start(f.app(), f.shared(), true);
  EXPECT_TRUE(update_events().empty());
  EXPECT_FALSE(updater::install_on_start_chosen(launcher_dir()));

  const auto release = publish("0.2.0");
  cycle();
  set_update_on_start(f.app(), f.shared(), true);
  EXPECT_EQ(notice(), update_ready_view(release, true));
  EXPECT_TRUE(updater::install_on_start_chosen(launcher_dir()));
  set_update_on_start(f.app(), f.shared(), false);
  EXPECT_EQ(notice(), update_ready_view(release, false));
  EXPECT_FALSE(updater::install_on_start_chosen(launcher_dir()));

  // Writing a file inside it makes install-on-start.tmp a folder, so the launcher can't write its
  // temporary file of that name. The choice then stays off, and the notice is still the ready one
  // with a message added.
  write_file(updates() / "install-on-start.tmp" / "inside", "x");
  set_update_on_start(f.app(), f.shared(), true);
  const std::string temp = (updates() / "install-on-start.tmp").string();
  EXPECT_EQ(f.log_messages().back().rfind(
                "launcher update: the choice was not kept: writing " + temp + ": ", 0),
            0u);
  UpdateView expected = update_ready_view(release, false);
  expected.message = wording::text("settings_option_failed");
  EXPECT_EQ(notice(), expected);
}

TEST_F(LauncherUpdate, InstallingIsRefusedWhileTheGameOrAJobRunsAndNeedsAKeptUpdate) {
  // Nothing is kept yet, so the call ends without a notice, an event or an exit.
  install_launcher_update(f.app(), f.shared());
  wait_for_install();
  EXPECT_TRUE(update_events().empty());

  publish("0.2.0");
  cycle();
  f.shared().play.mark_game_running();
  install_launcher_update(f.app(), f.shared());
  EXPECT_EQ(notice().message, wording::text("update_close_game"));
  f.shared().play.mark_game_ended();

  // Holds the job flag as a running job would. The refused install must leave the flag with its
  // holder, which the check of job_running() below confirms before it is released.
  auto held = f.shared().jobs.take_job_flag();
  install_launcher_update(f.app(), f.shared());
  EXPECT_EQ(notice().message, wording::text("update_wait"));
  EXPECT_TRUE(f.shared().jobs.job_running());
  held.reset();
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_TRUE(f.recorder().exits().empty());
}

TEST_F(LauncherUpdate, InstallingStartsTheVerifiedInstallerAndEndsTheLauncher) {
  const auto release = publish("0.2.0");
  cycle();
  set_update_on_start(f.app(), f.shared(), true);
  install_launcher_update(f.app(), f.shared());
  wait_for_install();
  EXPECT_EQ(f.recorder().exits(), std::vector<int>{0});
  EXPECT_TRUE(logged("launcher update: installing 0.2.0"));
  // The choice is cleared when the installer starts; if it stayed, the next start would try to
  // install 0.2.0 again.
  EXPECT_FALSE(updater::install_on_start_chosen(launcher_dir()));
  // The record gives the installer's arguments in order, its working folder with links resolved,
  // and the hash of its own bytes, which ties the program that ran to the signed release.
  EXPECT_EQ(installer_record(), "arg /P\narg /UPDATE\narg /R\nfolder " +
                                    fs::canonical(updates()).string() + "\nsha256 " +
                                    release.installer.sha256 + "\n");
}

// A shell that cannot take the exit leaves the launcher to end by itself,
// while its job threads still run: at once, never through the static
// destructors, which would run under those threads.
TEST_F(LauncherUpdate, ALauncherWhoseShellCannotTakeTheExitEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The launcher that ends is the death test's child: this test run again
  // from its start, with a fixture of its own, which it never removes as
  // it ends. So the child's folders go below one of this run's, through
  // the TMPDIR it inherits, and its installer writes its record there,
  // where this run waits for it; the child keeps the folder it inherits.
  const testsupport::TempFolder ended("qn-ended-launcher");
  ::setenv("QN_TEST_ENDED_LAUNCHER", ended.path().c_str(), 0);
  // Read back from the environment and not from `ended`: the setenv above doesn't overwrite, so
  // the child gets the folder its parent chose, while the parent gets its own.
  const fs::path below = ::getenv("QN_TEST_ENDED_LAUNCHER");
  // Set only after this run's fixture was built, so just the child's fixture lands below the new
  // folder. The destructor puts back the former TMPDIR, or removes it if there was none.
  struct TempBelow {
    explicit TempBelow(const fs::path& folder) {
      if (const char* now = ::getenv("TMPDIR")) kept = now;
      ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempBelow() {
      kept ? ::setenv("TMPDIR", kept->c_str(), 1) : ::unsetenv("TMPDIR");
      ::unsetenv("QN_TEST_ENDED_LAUNCHER");
    }
    std::optional<std::string> kept;
  } temp_below(below);
  const fs::path child_record = below / "installer-record.txt";

  publish("0.2.0");
  cycle();
  f.recorder().refuse_exits();
  // The statement runs in the child alone. An ordinary exit() would run the atexit handler and
  // print its line to stderr, so the missing line shows that the launcher ended without the static
  // destructors.
  EXPECT_EXIT(
      {
        ::setenv("QN_TEST_INSTALLER_RECORD", child_record.c_str(), 1);
        std::atexit([] { std::fputs("the static destructors ran\n", stderr); });
        install_launcher_update(f.app(), f.shared());
        wait_for_install();
      },
      ::testing::ExitedWithCode(0),
      ::testing::Not(::testing::HasSubstr("the static destructors ran")));
  // The installer may outlive the launcher that started it, so the record can appear after the
  // child has already ended.
  const std::string record =
      testing::file_once(child_record, [](const std::string& text) { return !text.empty(); });
  EXPECT_EQ(record.rfind("arg /P\n", 0), 0u) << record;
}

TEST_F(LauncherUpdate, TheWorkerStartedAheadHasEndedWhenTheInstallerStarts) {
  // A copy beside a launcher of the test's own: the installer opens it for
  // writing, which would keep the build's own worker from starting
  // elsewhere meanwhile.
  testsupport::TempFolder beside;
  const fs::path worker = beside.path() / install_worker::kInstallWorkerProgram;
  fs::copy_file(QN_INSTALL_WORKER, worker);
  ASSERT_EQ(::chmod(worker.c_str(), 0755), 0);
  f.use_worker_beside(beside.path());
  ready_install_worker(f.shared().install);
  // Without a worker really waiting here, the rewrite below would succeed even if the launcher
  // never ended one.
  ASSERT_TRUE(f.shared().install.holds_ready_worker());
  publish("0.2.0");
  cycle();
  // Names the file that the installer tries to open for writing. Linux refuses that while the
  // program is running, so "rewrite ok" in the record shows that the worker had ended before the
  // installer got that far.
  struct Rewrites {
    explicit Rewrites(const fs::path& file) {
      ::setenv("QN_TEST_INSTALLER_REWRITES", file.c_str(), 1);
    }
    ~Rewrites() { ::unsetenv("QN_TEST_INSTALLER_REWRITES"); }
  } rewrites(worker);
  install_launcher_update(f.app(), f.shared());
  wait_for_install();
  EXPECT_EQ(f.recorder().exits(), std::vector<int>{0});
  const std::string record = installer_record();
  EXPECT_NE(record.find("\nrewrite ok\n"), std::string::npos) << record;
  EXPECT_FALSE(f.shared().install.holds_ready_worker());
}

TEST_F(LauncherUpdate, AnInstallerChangedOnDiskIsForgottenAndNotStarted) {
  publish("0.2.0");
  cycle();
  // The file changes after its download was verified, so only a second check just before the start
  // can notice. That check fails on the size, and the launcher then drops the update and keeps
  // running.
  write_file(updates() / "QuennithSetup-0.2.0.exe", installer + "x");
  install_launcher_update(f.app(), f.shared());
  wait_for_install();
  EXPECT_TRUE(
      logged("launcher update: the installer did not start: the installer does not "
             "match the signed feed (size)"));
  EXPECT_FALSE(fs::exists(updates()));
  EXPECT_FALSE(f.shared().launcher_update.kept_update());
  EXPECT_EQ(notice().state, UpdateState::Failed);
  EXPECT_EQ(notice().text, wording::text("update_damaged"));
  EXPECT_TRUE(f.recorder().exits().empty());
  EXPECT_FALSE(fs::exists(record()));
}

// Start-up with the real steps, the feed's configuration in place of the
// built-in one.
UpdateOnStartSteps steps_for(const Publisher& pub) {
  UpdateOnStartSteps steps = real_update_on_start_steps();
  steps.config = [built_ins = pub.built_ins()](const fs::path& data_dir, std::string_view feed) {
    return updater::make_config(built_ins, data_dir, feed);
  };
  return steps;
}

TEST_F(LauncherUpdate, AChosenUpdateWaitsOutAStartAtSignInAndInstallsAtTheNextStart) {
  const auto release = publish("0.2.0");
  cycle();
  set_update_on_start(f.app(), f.shared(), true);
  platform::MapEnvironment env;
  env.set("QN_DATA_DIR", f.data_dir().string());
  // Moves the games' downloads to another address. The update must still be found through the
  // configuration from steps_for.
  env.set("QN_DL_BASE", "http://127.0.0.1:9/");

  // A result means that the launcher goes on starting. At sign-in it does so with the choice
  // untouched, so the update is put off and not lost.
  auto signed_in = prepare_launch({"quennith-launcher", "--at-sign-in"}, env, steps_for(pub));
  ASSERT_TRUE(signed_in);
  EXPECT_TRUE(updater::install_on_start_chosen(launcher_dir()));
  EXPECT_FALSE(fs::exists(record()));

  // An empty result means that this launcher must not go on, because the installer has been
  // started in its place.
  auto ordinary = prepare_launch({"quennith-launcher"}, env, steps_for(pub));
  EXPECT_FALSE(ordinary);
  EXPECT_TRUE(logged("launcher update on start: installing 0.2.0"));
  EXPECT_FALSE(updater::install_on_start_chosen(launcher_dir()));
  EXPECT_NE(installer_record().find("sha256 " + release.installer.sha256), std::string::npos);
}

}  // namespace
}  // namespace launcher
