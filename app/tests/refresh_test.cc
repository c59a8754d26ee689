// The state refresh as far as it runs without a download server: the
// signed-out stop and the offline view when the server cannot be reached.

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "launcher/jobs.h"
#include "wording/wording.h"

namespace launcher {
namespace {

using testing::CoreFixture;
using testing::Emitted;

TEST(Refresh, AGatewayWithoutASessionStopsAtSignedOutAndLogsNothing) {
  CoreFixture f(testing::local_gateway());
  refresh_state(f.app(), f.shared());
  EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"view", view_json(checking_view())},
                                                          {"view", view_json(signed_out_view())}}));
  EXPECT_FALSE(std::filesystem::exists(log_file(f.data_dir())));
}

TEST(Refresh, AnUnreachableDownloadServerShowsOfflineAndLogsTheCheck) {
  CoreFixture f;
  refresh_state(f.app(), f.shared());
  const View offline{"offline",   wording::text("state_offline"), "action_retry", "check", false,
                     std::nullopt};
  EXPECT_EQ(f.recorder().emitted(), (std::vector<Emitted>{{"view", view_json(checking_view())},
                                                          {"view", view_json(offline)}}));
  const std::vector<std::string> log = f.log_messages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("check pre-alpha failed: ", 0), 0u) << log[0];
  EXPECT_FALSE(f.shared().last_check.get().has_value());
}

}  // namespace
}  // namespace launcher
