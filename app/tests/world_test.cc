// The walking skeleton against the local world on 127.0.0.1: a player signs
// in by password, and the refresh that follows checks the channel's signed
// build on the download server and offers to install it.

#include "world/world.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "core_fixture.h"
#include "launcher/top/commands.h"
#include "manifest/builtin_key.h"
#include "wording/wording.h"
#include "world/demo_key.h"

namespace launcher {
namespace {

using testing::CoreFixture;

bool log_has(const CoreFixture& f, std::string_view prefix) {
  for (const std::string& line : f.log_messages()) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(World, SignInThenTheChannelsBuildIsOfferedForInstall) {
  testsupport::TempFolder root;
  world::WorldOptions options;
  options.root = root.path();
  options.client_program = QN_WORLD_CLIENT;
  auto started = world::World::start(options);
  ASSERT_TRUE(started) << started.error();
  world::World& w = **started;
  ASSERT_EQ(::setenv("QN_DL_BASE", w.download_base().c_str(), 1), 0);

  CoreFixture f(testing::local_gateway(w.gateway_address() + "/"));
  const std::string args = std::string(R"({"email":")") + world::kDemoEmail + R"(","password":")" +
                           world::kDemoPassword + R"("})";
  ASSERT_EQ(invoke_handler(f.app(), f.st(), "sign_in", args), CommandReply::null());

  // A build that trusts the world's key gets its build offered; any other
  // build refuses the world's signature, and says so in the player's words.
  const bool trusts_world =
      std::string_view(manifest::kBuiltInPublicKey) == world::demo_public_key_text();
  const std::string checked = trusts_world
                                  ? "check pre-alpha: UpdateAvailable { from: None, to: 120, "
                                  : "check pre-alpha failed: the manifest was refused: ";
  f.idle();
  ASSERT_TRUE(log_has(f, checked)) << ::testing::PrintToString(f.log_messages());
  EXPECT_EQ(f.shared().account.account_view().state, AccountState::SignedIn);
  EXPECT_EQ(f.shared().account.channels(),
            (gateway::ChannelList{{"dev", false}, {"pre-alpha", true}, {"test", true}}));

  const View view = f.shared().page.view();
  if (!trusts_world) {
    EXPECT_EQ(view, (View{ViewState::Error, wording::text("err_refused"), ViewButton::Retry,
                          ViewAction::Check, false, std::nullopt}));
    EXPECT_FALSE(f.shared().install.last_check());
    return;
  }
  EXPECT_EQ(view.state, ViewState::NeedsInstall);
  EXPECT_EQ(view.button, ViewButton::Install);
  EXPECT_EQ(view.action, ViewAction::Apply);
  const auto kept = f.shared().install.last_check();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->manifest.build, 120u);
}

}  // namespace
}  // namespace launcher
