#include "engine/rollback.h"

#include <gtest/gtest.h>

#include "engine/install_lock.h"
#include "engine/installed_build.h"
#include "install_helpers.h"
#include "job_helpers.h"

namespace engine {
namespace {

using test::File;
using test::Published;
using test::Site;
using test::TestJob;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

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
  return std::filesystem::exists(path) ? read_file(path) : "(none)";
}

// Builds 41 and 42 on disk, 42 current and 41 previous, as an update leaves
// them.
struct TwoBuilds {
  TempFolder dir;
  Site site;
  EngineConfig config = site.config(dir);

  TwoBuilds() {
    for (std::uint64_t build : {41u, 42u}) {
      const auto files = files_of(build);
      test::install_directly(config, "dev", site.publish(build, files), files);
    }
    write_file(root_of(config) / "previous", "41\n");
  }

  base::Result<std::uint64_t, EngineError> roll_back(TestJob& job) {
    JobContext context = job.context();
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
  EXPECT_EQ(first.reports.front().total, 13000u);
  EXPECT_EQ(first.reports.back().phase, ProgressPhase::Finished);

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
  EXPECT_TRUE(job.reports.empty());
  EXPECT_EQ(pointer(b.config, "current"), "42\n");
  EXPECT_EQ(pointer(b.config, "previous"), "41\n");
}

TEST(Rollback, AStopWhileHashingIsCancelledAndLeavesBothPointers) {
  TwoBuilds b;
  TestJob job;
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
  EXPECT_TRUE(std::filesystem::exists(root_of(b.config) / "current.tmp"));
  auto installed = installed_build(b.config, "dev");
  ASSERT_TRUE(installed && *installed);
  EXPECT_EQ((*installed)->build, 42u);
  // The lock went with the rollback that ended.
  EXPECT_TRUE(lock_install(root_of(b.config)));
}

}  // namespace
}  // namespace engine
