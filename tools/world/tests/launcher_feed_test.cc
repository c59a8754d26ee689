// The world's launcher feed as the launcher's updater reads it: a signed
// release newer than this launcher, whose installer is the world's test
// installer, downloaded, verified and started.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "testsupport/temp_folder.h"
#include "updater/feed.h"
#include "updater/install.h"
#include "updater/kept.h"
#include "world/demo_key.h"
#include "world/world.h"

namespace world {
namespace {

namespace fs = std::filesystem;

TEST(WorldLauncherFeed, OffersANewerReleaseWhoseInstallerStartsVerified) {
  testsupport::TempFolder root("qn-world-feed");
  WorldOptions options;
  options.root = root / "world";
  options.client_program = QN_WORLD_CLIENT;
  options.installer_program = QN_WORLD_INSTALLER;
  auto started = World::start(options);
  ASSERT_TRUE(started) << started.error();
  const World& world = **started;

  std::string base;
  // The address is taken from the assignments by name, as a reader of them would, and then
  // compared with the world's own. A missing name leaves `base` empty and stops the test there.
  for (const auto& [name, value] : world.assignments()) {
    if (name == "QN_UPDATE_BASE") base = value;
  }
  ASSERT_EQ(base, world.download_base());
  for (const char* channel : {"stable", "test"}) {
    // Each channel gets its own data folder, so a record or a kept installer from "stable" cannot
    // pass for one from "test".
    const fs::path data = root / channel;
    auto config = updater::make_config(updater::BuiltIns{base, {demo_public_key_text()}, true},
                                       data, channel);
    ASSERT_TRUE(config) << config.error();
    auto outcome = updater::check_feed(*config);
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_EQ(outcome->kind, updater::FeedOutcome::Kind::Found) << channel;

    auto kept = updater::download_update(*config, *outcome->found, {});
    ASSERT_TRUE(kept) << kept.error().message();

    // The installer learns from its environment where to write, so the variable must be set before
    // start_installer. The child has its own copy, and the variable is removed before the next
    // round.
    const fs::path record = data / "record.txt";
    ::setenv("QN_TEST_INSTALLER_RECORD", record.c_str(), 1);
    auto child = updater::start_installer(*config, *kept);
    ::unsetenv("QN_TEST_INSTALLER_RECORD");
    ASSERT_TRUE(child) << child.error().message();
    ASSERT_TRUE((*child)->wait());
    // The record gets up to 1200 × 50 ms, one minute, to appear after the child has ended.
    for (int i = 0; i < 1200 && !fs::exists(record); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The whole text is compared, so a further argument or another order fails too. canonical()
    // resolves symbolic links in the temporary path.
    EXPECT_EQ(testsupport::read_file(record),
              "arg /P\narg /UPDATE\narg /R\nfolder " +
                  fs::canonical(data / "launcher" / "updates").string() + "\nsha256 " +
                  kept->release.installer.sha256 + "\n")
        << channel;
  }
}

}  // namespace
}  // namespace world
