#include "engine/running_game.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "engine/current_executable.h"
#include "engine/layout.h"
#include "engine/state_files.h"
#include "platform/process.h"
#include "signed_build.h"

namespace engine {
namespace {

using test::BuildFile;
using test::Publisher;
using testsupport::TempFolder;

// A real program to run as the game: a copy of sleep.
std::string game_program() {
  return testsupport::read_file("/bin/sleep");
}

class RunningGame : public ::testing::Test {
 protected:
  void install(std::uint64_t build) {
    publisher.install(root, build, {{"bin/game", game_program()}, {"data/a.pak", "pak"}});
    ::chmod((build_dir(root, build) / "bin/game").c_str(), 0755);
  }
  std::unique_ptr<platform::ChildProcess> run(const std::filesystem::path& program) {
    platform::ProcessSpec spec;
    spec.program = program;
    spec.arguments = {"30"};
    auto child = platform::start_process(spec);
    EXPECT_TRUE(child);
    return std::move(*child);
  }
  void stop(platform::ChildProcess& child) {
    ::kill(child.id(), SIGKILL);
    (void)child.wait();
  }

  TempFolder dir;
  Publisher publisher;
  std::filesystem::path install_dir = dir / "client";
  std::filesystem::path root = channel_root(install_dir, "dev");
  EngineConfig config = publisher.config(install_dir);
};

TEST_F(RunningGame, NothingInstalledIsNotRunning) {
  EXPECT_FALSE(game_running(config, "dev"));
  install(3);
  EXPECT_FALSE(game_running(config, "dev"));  // no current pointer
}

TEST_F(RunningGame, TheCurrentBuildsExecutableRunning) {
  install(3);
  ASSERT_TRUE(write_atomic(root / "current", "3\n"));
  EXPECT_FALSE(game_running(config, "dev"));

  auto game = run(build_dir(root, 3) / "bin/game");
  EXPECT_TRUE(game_running(config, "dev"));
  EXPECT_FALSE(game_running(config, "test"));
  stop(*game);
  EXPECT_FALSE(game_running(config, "dev"));
}

TEST_F(RunningGame, TheRunningGameIsHeldUntilItEnds) {
  install(3);
  ASSERT_TRUE(write_atomic(root / "current", "3\n"));
  EXPECT_FALSE(running_game_process(config, "dev"));
  auto game = run(build_dir(root, 3) / "bin/game");
  const std::optional<platform::ProcessHandle> held = running_game_process(config, "dev");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->id(), game->id());
  EXPECT_FALSE(running_game_process(config, "test"));
  EXPECT_FALSE(held->wait_for_end(std::chrono::milliseconds(0)).value());
  ::kill(game->id(), SIGKILL);
  EXPECT_TRUE(held->wait_for_end(std::chrono::hours(1)).value());
  (void)game->wait();
  EXPECT_FALSE(running_game_process(config, "dev"));
}

TEST_F(RunningGame, AnotherCopyOfTheSameProgramIsNotTheGame) {
  install(3);
  ASSERT_TRUE(write_atomic(root / "current", "3\n"));
  auto other = run("/bin/sleep");
  EXPECT_FALSE(game_running(config, "dev"));
  stop(*other);
}

TEST_F(RunningGame, AGameStartedFromAnOlderBuildSharingTheFileCounts) {
  install(3);
  // Build 4 reuses build 3's executable by hard link, as the apply does.
  publisher.install(root, 4, {{"bin/game", ""}, {"data/a.pak", "pak"}});
  std::filesystem::remove(build_dir(root, 4) / "bin/game");
  std::filesystem::create_hard_link(build_dir(root, 3) / "bin/game",
                                    build_dir(root, 4) / "bin/game");
  publisher.save(root, 4,
                 Publisher::manifest_of(4, {{"bin/game", game_program()}, {"data/a.pak", "pak"}}));
  ASSERT_TRUE(write_atomic(root / "current", "4\n"));
  auto game = run(build_dir(root, 3) / "bin/game");
  EXPECT_TRUE(game_running(config, "dev"));
  stop(*game);
}

TEST_F(RunningGame, ARefusedManifestIsNotRunning) {
  install(3);
  ASSERT_TRUE(write_atomic(root / "current", "3\n"));
  auto game = run(build_dir(root, 3) / "bin/game");
  const Publisher stranger;
  stranger.save(root, 3, Publisher::manifest_of(3, {{"bin/game", game_program()}}));
  EXPECT_FALSE(game_running(config, "dev"));
  stop(*game);
}

// The record beside `current` is all the look needs: no saved manifest is
// read or proven, so one that is gone or refused does not hide the game.
TEST_F(RunningGame, TheRecordOfTheCurrentBuildIsEnoughWithoutAManifest) {
  install(3);
  ASSERT_TRUE(write_atomic(root / "current", "3\n"));
  ASSERT_TRUE(write_current_executable(root, 3, "bin/game"));
  std::filesystem::remove(saved_manifest_path(root, 3));
  auto game = run(build_dir(root, 3) / "bin/game");
  EXPECT_TRUE(game_running(config, "dev"));
  const std::optional<platform::ProcessHandle> held = running_game_process(config, "dev");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->id(), game->id());
  stop(*game);
  EXPECT_FALSE(game_running(config, "dev"));
}

// An install an earlier launcher made has no record, and one whose builds
// it switched has a record of another build; a record that cannot be read
// as a build and a manifest path is no record. Each is looked at the old
// way, through the proven saved manifest, which then decides.
TEST_F(RunningGame, WithoutARecordOfTheCurrentBuildTheProvenManifestDecides) {
  struct Case {
    const char* name = nullptr;
    std::optional<std::string> record;
  };
  const Case cases[] = {
      {"no record", std::nullopt},
      {"a record of the build before", "2\nbin/game\n"},
      {"a record naming a way out of the build", "3\n../../../../bin/sleep\n"},
      {"a record naming an absolute path", "3\n/bin/sleep\n"},
      {"a record without its path", "3\n"},
      {"a record that is not a build number", "three\nbin/game\n"},
  };
  install(3);
  ASSERT_TRUE(write_atomic(root / "current", "3\n"));
  auto game = run(build_dir(root, 3) / "bin/game");
  auto other = run("/bin/sleep");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(current_executable_record(root));
    if (c.record) testsupport::write_file(current_executable_record(root), *c.record);
    EXPECT_TRUE(game_running(config, "dev"));
    const std::optional<platform::ProcessHandle> held = running_game_process(config, "dev");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->id(), game->id());
  }
  // The same looks with a manifest that no longer proves: no game.
  const Publisher stranger;
  stranger.save(root, 3, Publisher::manifest_of(3, {{"bin/game", game_program()}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(current_executable_record(root));
    if (c.record) testsupport::write_file(current_executable_record(root), *c.record);
    EXPECT_FALSE(game_running(config, "dev"));
  }
  stop(*other);
  stop(*game);
}

}  // namespace
}  // namespace engine
