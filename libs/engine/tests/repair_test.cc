/*
 * Repairs an installed build 41 against a local test server and checks what is fetched, what is
 * refused and what a stop leaves behind. Each test publishes the build on a Site, puts it on disk
 * with install_directly, harms the install in one way or another and then runs the repair through
 * a TestJob, which carries the stop hook and collects the reports. The server's request counts
 * show whether a file was fetched or left alone, and the pointer files show which build is
 * current.
 */
#include "engine/repair.h"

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

std::vector<File> files_of_41() {
  // The contents differ from file to file, so each has a blob address of its own and requests can
  // be counted per file.
  return {{"bin/game", test::content("game", 4000)},
          {"data/base.pak", test::content("pak", 9000)},
          {"readme.txt", "hello"}};
}

std::filesystem::path root_of(const EngineConfig& config) {
  return channel_root(config.install_dir, "dev");
}

base::Result<std::uint64_t, EngineError> repair(const EngineConfig& config, TestJob& job) {
  // The context is a named local because the repair is handed it as a variable; it lasts for this
  // one call, so a test that repairs twice uses a fresh TestJob each time.
  JobContext context = job.context();
  return repair_current(config, "dev", context);
}

TEST(Repair, ADamagedAndAMissingFileAreFetchedAgainAndThePointersStay) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = files_of_41();
  const Published p = site.publish(41, files);
  test::install_directly(config, "dev", p, files);
  // An install done directly is given a `previous` by hand, so that the end of the test can tell
  // whether the repair rewrote it.
  write_file(root_of(config) / "previous", "40\n");
  const auto pak = build_dir(root_of(config), 41) / "data/base.pak";
  std::string damaged = files[1].bytes;
  // One flipped bit leaves the size at 9,000 bytes, so only the digest can give the damage away.
  damaged[100] ^= 0x20;
  write_file(pak, damaged);
  std::filesystem::remove(build_dir(root_of(config), 41) / "readme.txt");

  TestJob job;
  auto repaired = repair(config, job);
  ASSERT_TRUE(repaired) << repaired.error().message();
  EXPECT_EQ(*repaired, 41u);
  for (const File& f : files) {
    EXPECT_EQ(read_file(build_dir(root_of(config), 41) / f.path), f.bytes) << f.path;
  }
  // The damaged file is fetched exactly once and the intact one not at all: a repair downloads
  // what fails its check, not the whole build.
  EXPECT_EQ(site.server().requests(site.blob_path_of(files[1].bytes)), 1u);
  EXPECT_EQ(site.server().requests(site.blob_path_of(files[0].bytes)), 0u);
  EXPECT_EQ(read_file(root_of(config) / "current"), "41\n");
  EXPECT_EQ(read_file(root_of(config) / "previous"), "40\n");
  EXPECT_FALSE(job.reports.empty());
}

TEST(Repair, WhatItRefusesBeforeTouchingTheInstall) {
  struct Case {
    const char* name;
    // Brings a fresh install folder into the state to be refused; the first case leaves it empty.
    std::function<void(const EngineConfig&, const Published&, const std::vector<File>&)> prepare;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"nothing installed", [](const EngineConfig&, const Published&, const std::vector<File>&) {},
       ErrorKind::NotInstalled},
      {"no saved manifest",
       [](const EngineConfig& config, const Published& p, const std::vector<File>& files) {
         test::install_directly(config, "dev", p, files);
         std::filesystem::remove(root_of(config) / "manifests" / "41.json");
       },
       ErrorKind::NotInstalled},
      {"no saved signature",
       [](const EngineConfig& config, const Published& p, const std::vector<File>& files) {
         test::install_directly(config, "dev", p, files);
         std::filesystem::remove(root_of(config) / "manifests" / "41.json.sig");
       },
       ErrorKind::NotInstalled},
      {"a saved manifest that no longer proves",
       [](const EngineConfig& config, const Published& p, const std::vector<File>& files) {
         test::install_directly(config, "dev", p, files);
         // A trailing space leaves the JSON as valid as before but changes the signed bytes, so
         // the refusal must come from the signature and not from the parser.
         write_file(root_of(config) / "manifests" / "41.json", p.bytes + " ");
       },
       ErrorKind::ManifestRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const auto files = files_of_41();
    const Published p = site.publish(41, files);
    c.prepare(config, p, files);
    TestJob job;
    auto repaired = repair(config, job);
    ASSERT_FALSE(repaired);
    EXPECT_EQ(repaired.error().kind(), c.kind) << repaired.error().message();
    // Publishing and installing directly send no requests, so zero here means that the repair gave
    // up before asking the server for anything.
    EXPECT_EQ(site.server().total_requests(), 0u);
  }
}

TEST(Repair, AnotherHolderOfTheInstallLockMakesItBusy) {
  TempFolder dir;
  Site site;
  const EngineConfig config = site.config(dir);
  const auto files = files_of_41();
  const Published p = site.publish(41, files);
  test::install_directly(config, "dev", p, files);
  std::filesystem::remove(build_dir(root_of(config), 41) / "readme.txt");

  // Held to the end of the test. The missing file gives the repair work to do, so its absence
  // afterwards shows that nothing was placed without the lock.
  auto held = lock_install(root_of(config));
  ASSERT_TRUE(held) << held.error().message();
  TestJob job;
  auto repaired = repair(config, job);
  ASSERT_FALSE(repaired);
  EXPECT_EQ(repaired.error().kind(), ErrorKind::Busy);
  EXPECT_FALSE(std::filesystem::exists(build_dir(root_of(config), 41) / "readme.txt"));
}

TEST(Repair, StoppedAtEachStageTheBuildStaysCurrentAndARepairAfterMakesItWhole) {
  // In the order a repair reaches them. Just one file is missing below, so file_placed(1) is the
  // stop right after the only download has been put in place.
  const std::vector<Stage> stages = {Stage::file_placed(1), Stage{Stage::Kind::BeforeVerify},
                                     Stage{Stage::Kind::Verified},
                                     Stage{Stage::Kind::ManifestSaved}};
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.text());
    TempFolder dir;
    Site site;
    const EngineConfig config = site.config(dir);
    const auto files = files_of_41();
    const Published p = site.publish(41, files);
    test::install_directly(config, "dev", p, files);
    std::filesystem::remove(build_dir(root_of(config), 41) / "data/base.pak");

    TestJob stopped;
    stopped.hook.at = stage;
    auto result = repair(config, stopped);
    ASSERT_FALSE(result);
    // The hook stops with error number 4, EINTR, and the message names the stage; matching it
    // whole proves that the repair ended there and not through some other failure.
    EXPECT_EQ(result.error().message(),
              "stopped at " + stage.text() + ": Interrupted system call (os error 4)");
    EXPECT_EQ(read_file(root_of(config) / "current"), "41\n");

    // A new job without a stop, on the same folder. It succeeds only if the stopped repair
    // released the install lock and left nothing that blocks the next one.
    TestJob again;
    auto repaired = repair(config, again);
    ASSERT_TRUE(repaired) << repaired.error().message();
    auto installed = installed_build(config, "dev");
    // Two checks in one: the lookup did not fail, and it found a build.
    ASSERT_TRUE(installed && *installed);
    EXPECT_EQ((*installed)->build, 41u);
  }
}

}  // namespace
}  // namespace engine
