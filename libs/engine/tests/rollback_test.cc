/*
 * Rolls a channel back from build 42 to build 41 and checks the `current` and `previous` pointer
 * files after success, refusal, a stop and a kill. TwoBuilds sets up the state that each test
 * starts from, and its roll_back runs the engine's rollback with a TestJob. A stop returns an
 * error from the hook inside this process, so the rollback still unwinds and frees its lock; a
 * kill happens in a child process, where nothing unwinds. After an interruption the tests go on to
 * a repair, a clean-up or another rollback, to show that the folder is still usable.
 */
#include "engine/rollback.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "engine/install_lock.h"
#include "engine/installed_build.h"
#include "engine/repair.h"
#include "engine/saved_manifest.h"
#include "install_helpers.h"
#include "job_helpers.h"
#include "platform/process.h"

namespace engine {
namespace {

using test::File;
using test::Published;
using test::Site;
using test::TestJob;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

// The build number goes into the contents, so the two builds share no file digest, and a file of
// one can't pass for that of the other.
std::vector<File> files_of(std::uint64_t build) {
  const std::string tag = std::to_string(build);
  return {{"bin/game", test::content("game " + tag, 4000)},
          {"data/base.pak", test::content("pak " + tag, 9000)}};
}

std::filesystem::path root_of(const EngineConfig& config) {
  return channel_root(config.install_dir, "dev");
}

std::string pointer(const EngineConfig& config, const char* name) {
  const auto path = root_of(config) / name;
  // A lost pointer reads as "(none)", so a test can compare it like any other value. The text
  // keeps its newline, hence the "41\n" in the checks.
  return std::filesystem::exists(path) ? read_file(path) : "(none)";
}

// Builds 41 and 42 on disk, 42 current and 41 previous, as an update leaves
// them.
struct TwoBuilds {
  // The order matters: members are initialized as declared, and `config` is made from `site` and
  // `dir`.
  TempFolder dir;
  Site site;
  EngineConfig config = site.config(dir);

  TwoBuilds() {
    // 42 comes last because the build installed last is the one `current` names.
    for (std::uint64_t build : {41u, 42u}) {
      const auto files = files_of(build);
      test::install_directly(config, "dev", site.publish(build, files), files);
    }
    write_file(root_of(config) / "previous", "41\n");
  }

  base::Result<std::uint64_t, EngineError> roll_back(TestJob& job) {
    JobContext context = job.context();
    // The qualifier is needed: inside this struct the plain name finds the member, which hides the
    // engine's function.
    return engine::roll_back(config, "dev", context);
  }
};

TEST(Rollback, ExchangesThePointersAndASecondOneReturns) {
  TwoBuilds b;
  TestJob first;
  auto back = b.roll_back(first);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, 41u);
  EXPECT_EQ(pointer(b.config, "current"), "41\n");
  EXPECT_EQ(pointer(b.config, "previous"), "42\n");
  auto installed = installed_build(b.config, "dev");
  ASSERT_TRUE(installed && *installed);
  EXPECT_EQ((*installed)->build, 41u);
  // Nothing is fetched and nothing cleaned up.
  EXPECT_EQ(b.site.server().total_requests(), 0u);
  EXPECT_TRUE(std::filesystem::exists(build_dir(root_of(b.config), 42)));
  ASSERT_GE(first.reports.size(), 3u);
  EXPECT_EQ(first.reports.front().phase, ProgressPhase::Verifying);
  // 4,000 + 9,000 bytes, the two files of build 41: the rollback hashes the build it goes to
  // before it moves a pointer.
  EXPECT_EQ(first.reports.front().total, 13000u);
  EXPECT_EQ(first.reports.back().phase, ProgressPhase::Finished);

  // The first rollback left 42 as `previous`, so the same call now goes forward again.
  TestJob second;
  auto forth = b.roll_back(second);
  ASSERT_TRUE(forth) << forth.error().message();
  EXPECT_EQ(*forth, 42u);
  EXPECT_EQ(pointer(b.config, "current"), "42\n");
  EXPECT_EQ(pointer(b.config, "previous"), "41\n");
}

TEST(Rollback, WhatItRefusesLeavesBothPointers) {
  struct Case {
    const char* name;
    // Spoils one thing in a fresh TwoBuilds. The first three cases leave no usable build to go to;
    // the last two leave one whose files fail the check.
    std::function<void(TwoBuilds&)> prepare;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"no previous build",
       [](TwoBuilds& b) { std::filesystem::remove(root_of(b.config) / "previous"); },
       ErrorKind::NoPrevious},
      {"the previous build is the current one",
       [](TwoBuilds& b) { write_file(root_of(b.config) / "previous", "42\n"); },
       ErrorKind::NoPrevious},
      {"the previous build's saved manifest is gone",
       [](TwoBuilds& b) { std::filesystem::remove(root_of(b.config) / "manifests" / "41.json"); },
       ErrorKind::NoPrevious},
      {"a file of the previous build is damaged",
       [](TwoBuilds& b) {
         // The same length as the real file, so the size alone would not show the damage.
         write_file(build_dir(root_of(b.config), 41) / "data/base.pak",
                    test::content("other", 9000));
       },
       ErrorKind::HashMismatch},
      {"a file of the previous build is missing",
       [](TwoBuilds& b) { std::filesystem::remove(build_dir(root_of(b.config), 41) / "bin/game"); },
       ErrorKind::HashMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoBuilds b;
    c.prepare(b);
    // Read after `prepare`, which may itself have changed the pointer: it is "(none)" in the first
    // case, "42\n" in the second and "41\n" in the others.
    const std::string previous = pointer(b.config, "previous");
    TestJob job;
    auto result = b.roll_back(job);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), c.kind) << result.error().message();
    EXPECT_EQ(pointer(b.config, "current"), "42\n");
    EXPECT_EQ(pointer(b.config, "previous"), previous);
  }
}

TEST(Rollback, ADamagedFileIsNamedByItsManifestPath) {
  TwoBuilds b;
  // Five bytes in place of 9,000: a wrong size is reported as the same hash mismatch as wrong
  // contents.
  write_file(build_dir(root_of(b.config), 41) / "data/base.pak", "short");
  TestJob job;
  auto result = b.roll_back(job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), EngineError::hash_mismatch("data/base.pak").message());
}

TEST(Rollback, AnotherHolderOfTheInstallLockMakesItBusyBeforeAnythingIsRead) {
  TwoBuilds b;
  auto held = lock_install(root_of(b.config));
  ASSERT_TRUE(held) << held.error().message();
  TestJob job;
  auto result = b.roll_back(job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Busy);
  // Even the report that opens the verifying phase is absent, so the lock is taken before any work
  // starts.
  EXPECT_TRUE(job.reports.empty());
  EXPECT_EQ(pointer(b.config, "current"), "42\n");
  EXPECT_EQ(pointer(b.config, "previous"), "41\n");
}

TEST(Rollback, AStopWhileHashingIsCancelledAndLeavesBothPointers) {
  TwoBuilds b;
  TestJob job;
  // Set before the rollback starts, so the first look at the flag ends it, before any pointer is
  // written.
  job.cancel = true;
  auto result = b.roll_back(job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(pointer(b.config, "current"), "42\n");
  EXPECT_EQ(pointer(b.config, "previous"), "41\n");
}

TEST(Rollback, StoppedAtThePointerSwitchTheCurrentBuildStaysCompleteAndTheLockIsFree) {
  TwoBuilds b;
  TestJob job;
  job.hook.at = Stage{Stage::Kind::PointerWritten};
  auto result = b.roll_back(job);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "stopped at PointerWritten: Interrupted system call (os error 4)");
  EXPECT_EQ(pointer(b.config, "current"), "42\n");
  // At this stage the new pointer file lies beside the old one and `current` is untouched. The
  // leftover must not confuse the lookup below, which still finds 42.
  EXPECT_TRUE(std::filesystem::exists(root_of(b.config) / "current.tmp"));
  auto installed = installed_build(b.config, "dev");
  ASSERT_TRUE(installed && *installed);
  EXPECT_EQ((*installed)->build, 42u);
  // The lock went with the rollback that ended.
  EXPECT_TRUE(lock_install(root_of(b.config)));
}

// Rolls `b` back in a process of its own that is killed the moment the
// rollback offers `stage` to its hook.
::testing::AssertionResult killed_at(TwoBuilds& b, const Stage& stage) {
  // SIGKILL can't be caught and would take the test program with it, hence the child. The folder
  // belongs to `b` in this process, so it outlives the kill and can be examined.
  platform::ProcessSpec spec;
  spec.program = QN_ROLLBACK_CHILD;
  // The order is that of the child's command line: install folder, channel, key, stage. The key is
  // the site's own, so the child accepts the manifests that the site signed.
  spec.arguments = {b.config.install_dir.string(), "dev", b.site.signer().public_key_text(),
                    stage.text()};
  auto child = platform::start_process(spec);
  if (!child) return ::testing::AssertionFailure() << child.error().text();
  auto status = (*child)->wait();
  if (!status) return ::testing::AssertionFailure() << status.error().text();
  // Only death by SIGKILL proves that the stage was reached. A normal exit, whatever its code, or
  // another signal would leave the later checks testing a different state.
  if (!status->signaled() || status->signal() != SIGKILL) {
    return ::testing::AssertionFailure() << "the rollback ended by itself (code " << status->code()
                                         << ") and never offered " << stage.text();
  }
  return ::testing::AssertionSuccess();
}

// However a rollback from 42 to 41 ends, it is undone or done, never half:
// `current` names a whole build at every moment, the next apply's clean-up
// keeps both builds, and a rollback is offered again and goes to the other.
TEST(Rollback, KilledAtAnyStageItIsUndoneOrDoneAndBothBuildsStayNamed) {
  // The pointers expected once the repair has run, not at the moment of the kill: `previous` is
  // first read after it.
  struct Case {
    Stage killed_at;
    std::uint64_t current = 0;
    std::uint64_t previous = 0;
  };
  const Case cases[] = {
      // `current` not yet moved: the old state.
      {Stage{Stage::Kind::PointerWritten}, 42, 41},
      // `current` moved, `previous` not yet: the rollback done.
      {Stage{Stage::Kind::Switched}, 41, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.killed_at.text());
    TwoBuilds b;
    ASSERT_TRUE(killed_at(b, c.killed_at));
    // What a play job would start right now, before anyone tidies up.
    auto installed = installed_build(b.config, "dev");
    ASSERT_TRUE(installed && *installed);
    // `current` already decides the outcome here, before the repair: 42 if the kill came ahead of
    // the switch, 41 if after.
    EXPECT_EQ((*installed)->build, c.current);

    // The next apply: a repair of the current build, whose clean-up
    // removes every build that the pointers do not name.
    TestJob repair;
    JobContext repair_context = repair.context();
    // Can succeed only if the killed child's lock is gone, since a held lock would make it Busy.
    auto repaired = repair_current(b.config, "dev", repair_context);
    ASSERT_TRUE(repaired) << repaired.error().message();
    EXPECT_EQ(*repaired, c.current);
    EXPECT_EQ(pointer(b.config, "current"), std::to_string(c.current) + "\n");
    EXPECT_EQ(pointer(b.config, "previous"), std::to_string(c.previous) + "\n");
    EXPECT_EQ(b.site.server().total_requests(), 0u) << "a file of the current build was lost";

    // The other build is whole: the rollback verifies every file of it.
    TestJob back;
    // Goes to whichever build the kill did not leave current: to 41 in the first case, back to 42
    // in the second.
    auto rolled = b.roll_back(back);
    ASSERT_TRUE(rolled) << rolled.error().message();
    EXPECT_EQ(*rolled, c.previous);
    EXPECT_EQ(pointer(b.config, "current"), std::to_string(c.previous) + "\n");
    EXPECT_EQ(pointer(b.config, "previous"), std::to_string(c.current) + "\n");
  }
}

// With no current build (its pointer lost), the build rolled back to is
// named by a pointer wherever the rollback stops, so no clean-up takes it.
TEST(Rollback, WithNoCurrentBuildTheBuildItGoesToStaysNamedWhereverItStops) {
  struct Case {
    Stage stopped_at;
    // Must be set in every case, as it is compared as a C string, and a null one can't be.
    const char* current = nullptr;
  };
  const Case cases[] = {
      {Stage{Stage::Kind::PointerWritten}, "(none)"},
      {Stage{Stage::Kind::Switched}, "41\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped_at.text());
    TwoBuilds b;
    std::filesystem::remove(root_of(b.config) / "current");
    TestJob job;
    job.hook.at = c.stopped_at;
    auto result = b.roll_back(job);
    ASSERT_FALSE(result);
    // Shows that the rollback came as far as the chosen stage: a missing `current` is no reason to
    // refuse it.
    EXPECT_EQ(result.error().context(), "stopped at " + c.stopped_at.text());
    EXPECT_EQ(pointer(b.config, "current"), c.current);
    {
      // The clean-up runs under the install lock, as it deletes build folders; the block frees the
      // lock before the build is loaded.
      auto lock = lock_install(root_of(b.config));
      ASSERT_TRUE(lock) << lock.error().message();
      ASSERT_TRUE(clean_up(root_of(b.config)));
    }
    // Loads 41 by its number and not through a pointer, so it shows what survived on disk even
    // where `current` is missing.
    auto kept = load_build(b.config, root_of(b.config), 41);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_TRUE(*kept) << "build 41 was named by nothing";
    EXPECT_TRUE(std::filesystem::exists(build_dir(root_of(b.config), 41) / "bin/game"));
  }
}

}  // namespace
}  // namespace engine
