// Installing a launcher update while a game client of this install runs,
// started outside the launcher: the launcher asks the system which
// programs run from the installed builds, not only its own flag.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "launcher/install/engine_context.h"
#include "launcher/launcher_update/updater.h"
#include "platform/process.h"
#include "wording/wording.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

using testing::WorldJobs;

TEST(LauncherUpdateWorld, AGameStartedOutsideTheLauncherDefersTheInstall) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(w.install());
  w.st().launcher_update.replace_built_ins(
      updater::BuiltIns{w.world().download_base(), {world::demo_public_key_text()}, true});
  run_update_cycle(w.core().app(), w.st());
  ASSERT_TRUE(w.st().launcher_update.kept_update()) << w.st().launcher_update.view().text;

  ::setenv("QN_WORLD_CLIENT_SECONDS", "120", 1);
  platform::ProcessSpec spec;
  spec.program = w.channel_root() / "builds/120/bin/quennith-client";
  spec.working_folder = spec.program.parent_path();
  auto game = platform::start_process(spec);
  ::unsetenv("QN_WORLD_CLIENT_SECONDS");
  ASSERT_TRUE(game) << game.error().text();
  // The start returns once the program has been executed (posix_spawn waits
  // for the exec), so its process already shows the build's executable.
  auto config = engine_context(w.st());
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(game_running_on_any_channel(*config));

  EXPECT_FALSE(w.st().play.game_running());
  install_launcher_update(w.core().app(), w.st());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().launcher_update.view().message, wording::text("update_close_game"));
  EXPECT_TRUE(w.core().recorder().exits().empty());
  EXPECT_TRUE(w.st().launcher_update.kept_update());

  ::kill((*game)->id(), SIGKILL);
  (void)(*game)->wait();
}

}  // namespace
}  // namespace launcher
