// The state refresh as far as it runs without a working download server:
// the signed-out stop, the offline view when the server cannot be reached,
// and a stop while the server stalls.

#include "launcher/refresh/refresh.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "core_fixture.h"
#include "launcher/page/views.h"
#include "launcher/top/commands.h"
#include "testserver/server.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using testing::CoreFixture;
using testing::Emitted;

TEST(Refresh, AGatewayWithoutASessionStopsAtSignedOutAndLogsNothing) {
  CoreFixture f(testing::local_gateway());
  refresh_state(f.app(), f.shared());
  EXPECT_EQ(f.recorder().emitted(),
            (std::vector<Emitted>{{"view", view_json(stoppable_checking_view())},
                                  {"view", view_json(signed_out_view())}}));
  EXPECT_FALSE(std::filesystem::exists(log_file(f.data_dir())));
}

TEST(Refresh, AnUnreachableDownloadServerShowsOfflineAndLogsTheCheck) {
  CoreFixture f;
  refresh_state(f.app(), f.shared());
  const View offline{ViewState::Offline,
                     wording::text("state_offline"),
                     ViewButton::Retry,
                     ViewAction::Check,
                     false,
                     std::nullopt};
  EXPECT_EQ(f.recorder().emitted(),
            (std::vector<Emitted>{{"view", view_json(stoppable_checking_view())},
                                  {"view", view_json(offline)}}));
  const std::vector<std::string> log = f.log_messages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("check pre-alpha failed: ", 0), 0u) << log[0];
  EXPECT_FALSE(f.shared().install.last_check().has_value());
}

// A manifest that never comes (or trickles) would hold the refresh, and with
// it the job flag and every button, until the server gave up. The checking
// view offers a stop, and the stop ends the check at once.
TEST(Refresh, AStopEndsACheckThatAStalledServerHolds) {
  testserver::Server server;
  server.script("/client/pre-alpha/manifest.json",
                testserver::Script{.body = "{}", .stall_before_head = std::chrono::seconds(15)});
  CoreFixture f;
  // A stop the player pressed during an earlier job does not end this check.
  f.shared().install.request_stop();
  ASSERT_EQ(::setenv("QN_DL_BASE", (server.base() + "/").c_str(), 1), 0);
  server.hold("/client/pre-alpha/manifest.json");
  (void)invoke_handler(f.app(), f.st(), "refresh", "{}");
  ASSERT_TRUE(server.wait_until_held("/client/pre-alpha/manifest.json"));
  ASSERT_EQ(server.requests("/client/pre-alpha/manifest.json"), 1u);
  EXPECT_EQ(f.shared().page.view(), stoppable_checking_view());
  EXPECT_TRUE(f.shared().jobs.job_running());

  const auto stopped = std::chrono::steady_clock::now();
  (void)invoke_handler(f.app(), f.st(), "stop", "{}");
  f.idle();
  ::setenv("QN_DL_BASE", "http://127.0.0.1:9/", 1);
  EXPECT_FALSE(f.shared().jobs.job_running());
  // Well before the server's 15 s stall would have ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
  const View view = f.shared().page.view();
  EXPECT_EQ(view.state, ViewState::Error);
  EXPECT_EQ(view.text, wording::text("state_cancelled"));
  EXPECT_EQ(view.action, ViewAction::Check);
}

}  // namespace
}  // namespace launcher
