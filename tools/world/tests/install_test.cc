// The launcher's install engine against the local world, as the demo runs
// it: every channel is checked, installed and started from what the world
// publishes, trusting only the world's key.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <variant>

#include "engine/apply.h"
#include "engine/check.h"
#include "engine/config.h"
#include "engine/launch.h"
#include "engine/stage.h"
#include "manifest/keys.h"
#include "manifest/time.h"
#include "semver/version.h"
#include "testsupport/temp_folder.h"
#include "url/url.h"
#include "world/demo_key.h"
#include "world/game_build.h"
#include "world/world.h"

namespace world {
namespace {

// Every value here is fixed or comes from this test's own folders, so the parse results are
// dereferenced without a check. `dir` must be the folder above the world's root: the engine then
// works in `data` and `client`, beside `world` and never inside what is published.
engine::EngineConfig launcher_config(const World& world, const std::filesystem::path& dir) {
  return engine::EngineConfig{*url::parse(world.download_base()),
                              *semver::parse("0.1.1"),
                              dir / "data",
                              dir / "client",
                              *manifest::trusted_keys({demo_public_key_text()}),
                              *manifest::parse_time("2026-09-30T17:48:56Z"),
                              nullptr,
                              engine::new_downloader(true)};
}

TEST(WorldInstall, EveryChannelInstallsAndStartsFromTheWorld) {
  testsupport::TempFolder temp;
  WorldOptions options;
  options.root = temp.path() / "world";
  options.client_program = QN_WORLD_CLIENT;
  auto started = World::start(options);
  ASSERT_TRUE(started) << started.error();
  World& world = **started;
  const engine::EngineConfig config = launcher_config(world, temp.path());

  // One configuration serves all channels, so a later channel is installed into the same data and
  // client folders that the earlier ones have already used.
  for (const ChannelBuild& build : channel_builds()) {
    SCOPED_TRACE(build.channel);
    auto checked = engine::check_channel(config, build.channel);
    ASSERT_TRUE(checked) << checked.error().message();
    const auto* available = std::get_if<engine::UpdateAvailable>(&checked->outcome);
    ASSERT_NE(available, nullptr) << engine::debug_text(checked->outcome);
    EXPECT_EQ(available->to, build.build);
    const manifest::Manifest& m = checked->checked.manifest;
    // The repeated content is downloaded once.
    std::uint64_t repeated = 0;
    // With files of 100, 40 and 40 bytes, the last two alike, the total is 180 and the download
    // 140. The sum holds only while docs/credits.txt is the one repeat in a build.
    for (const manifest::FileView file : m.files) {
      if (file.path == "docs/credits.txt") repeated = file.size;
    }
    EXPECT_EQ(available->download_bytes, m.total_size - repeated);

    std::atomic<bool> cancel{false};
    engine::JobContext job{cancel, nullptr};
    auto applied =
        engine::apply_build(config, build.channel, m, checked->checked.bytes(),
                            checked->checked.signature, checked->checked.manifest_url, job);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, build.build);

    // Nothing but the install has changed since the first check, so this outcome shows that
    // apply_build left its result where check_channel looks for it.
    auto again = engine::check_channel(config, build.channel);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_TRUE(std::holds_alternative<engine::UpToDate>(again->outcome))
        << engine::debug_text(again->outcome);

    auto game = engine::launch(config, build.channel,
                               {"-LaunchCode=K7Q2M9", "-Gateway=" + world.gateway_address()});
    ASSERT_TRUE(game) << game.error().message();
    // Waiting here also keeps the games apart: the next channel is not touched until this one's
    // process has ended.
    auto status = game->process->wait();
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_TRUE(status->success()) << status->code();
  }
}

}  // namespace
}  // namespace world
