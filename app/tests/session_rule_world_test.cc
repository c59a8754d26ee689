// The session rule against the local world: a sign-out (and a sign-in after
// it) while a job waits on the network leaves the player with the current
// session's state, never with what the job learned for the session that is
// gone, and with a button that does something.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fakegateway/fake_gateway.h"
#include "launcher/account/account.h"
#include "launcher/page/views.h"
#include "testserver/server.h"
#include "world/publish.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

using testing::WorldJobs;

const std::string kSignIn = std::string(R"({"email":")") + world::kDemoEmail + R"(","password":")" +
                            world::kDemoPassword + R"("})";

// The world's client ends at once when it is started at all.
class SessionRule : public ::testing::Test {
 protected:
  SessionRule() { ::setenv("QN_WORLD_CLIENT_SECONDS", "0", 1); }
  ~SessionRule() override { ::unsetenv("QN_WORLD_CLIENT_SECONDS"); }
};

// Signs in through the page's command and waits for the refresh it leads to.
::testing::AssertionResult sign_in(WorldJobs& w) {
  if (w.run("sign_in", kSignIn) != CommandReply::null()) {
    return ::testing::AssertionFailure() << "sign_in refused";
  }
  if (auto done = w.job_done(); !done) return done;
  if (w.st().account.get().state != AccountState::SignedIn) {
    return ::testing::AssertionFailure() << "not signed in: " << w.st().account.get().message;
  }
  return ::testing::AssertionSuccess();
}

// What the player has once everything settled after a sign-out: the
// signed-out view and account, no game, and a button that acts (the page
// handles "signin" by showing the sign-in form, which a signed-out account
// view shows; "none" would be a button nothing ever enables again).
void expect_signed_out_and_usable(WorldJobs& w) {
  const View view = w.st().view.get();
  const AccountView account = w.st().account.get();
  EXPECT_EQ(view, signed_out_view()) << page_name(view.state) << ": " << view.text;
  EXPECT_EQ(account.state, AccountState::SignedOut);
  EXPECT_FALSE(w.st().session.session_token().has_value());
  EXPECT_FALSE(w.st().game_running.load());
  EXPECT_FALSE(w.st().busy.load());
  EXPECT_NE(view.action, ViewAction::None);
  EXPECT_EQ(view.action == ViewAction::SignIn, account.state == AccountState::SignedOut);
  for (const std::string& line : w.core().log_messages()) {
    EXPECT_EQ(line.find(": started"), std::string::npos) << line;
  }
  for (const auto& shown : w.views()) EXPECT_NE(shown["state"], "playing");
}

// A slow refresh for the old session (a manifest that trickles in, for as
// long as the fetch's limits allow) holds the flag while the new sign-in's
// refresh waits for it, until that wait gives up. The slow refresh then
// works for the session that is current instead of ending without a view,
// which left the signed-out view and its button under a signed-in account.
TEST_F(SessionRule, ASignOutAndSignInDuringASlowRefreshShowsTheNewSessionsState) {
  WorldJobs w(true);
  ASSERT_TRUE(w.ready());
  // The held manifest below must outlast the new sign-in's wait for the
  // flag, and a fetch that hears nothing for 30 s ends: the minute's wait is
  // cut short, before any thread asks for it.
  w.st().idle_wait = std::chrono::milliseconds(100);
  ASSERT_TRUE(sign_in(w));
  testserver::Server& downloads = w.world().downloads();
  const std::string manifest = "/" + world::manifest_path("pre-alpha");

  downloads.hold(manifest);
  EXPECT_EQ(w.run("refresh"), CommandReply::null());
  ASSERT_TRUE(downloads.wait_until_held(manifest));
  EXPECT_EQ(w.run("sign_out"), CommandReply::null());
  EXPECT_EQ(w.run("sign_in", kSignIn), CommandReply::null());
  // The new sign-in and its wait for the flag end while the old refresh
  // still holds it.
  w.st().jobs.wait_for_threads();
  EXPECT_TRUE(w.st().busy.load());
  EXPECT_EQ(w.st().account.get().state, AccountState::SignedIn);
  downloads.release(manifest);
  ASSERT_TRUE(w.job_done());

  EXPECT_EQ(w.st().account.get().state, AccountState::SignedIn);
  const View view = w.st().view.get();
  EXPECT_EQ(view.state, ViewState::NeedsInstall) << view.text;
  EXPECT_EQ(view.action, ViewAction::Apply);
  ASSERT_TRUE(w.st().last_check.get().has_value());
}

// The launch code of the account that just signed out starts no game: the
// player sees the signed-out view, and the log has no start.
TEST_F(SessionRule, ASignOutWhileThePlayJobWaitsForItsCodeStartsNoGame) {
  WorldJobs w(true);
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(sign_in(w));
  ASSERT_TRUE(w.install());
  fakegateway::FakeGateway& gateway = w.world().gateway();

  gateway.hold(fakegateway::kLaunchPath);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(gateway.wait_until_held(fakegateway::kLaunchPath));
  EXPECT_EQ(w.run("sign_out"), CommandReply::null());
  gateway.release(fakegateway::kLaunchPath);
  ASSERT_TRUE(w.job_done());

  expect_signed_out_and_usable(w);
  EXPECT_TRUE(w.logged("signed out on this computer"));
  EXPECT_FALSE(w.logged("play pre-alpha: started"));
}

// Every kind of job, with a sign-out while it waits on the network (the
// rollback has none: the sign-out comes while it verifies).
TEST_F(SessionRule, ASignOutDuringAnyJobLeavesTheSignedOutViewAndNoDeadButton) {
  struct Case {
    const char* name;
    bool signed_in;
    // Prepares the job and names the request it waits on: the gateway's or
    // the download server's path; empty for the rollback.
    std::function<std::string(WorldJobs&)> prepare;
    bool on_downloads;
    std::function<void(WorldJobs&)> start;
  };
  auto command = [](const char* name, std::string args = "{}") {
    return [name, args = std::move(args)](WorldJobs& w) {
      EXPECT_EQ(w.run(name, args), CommandReply::null());
    };
  };
  auto gateway_path = [](const char* path) {
    return [path](WorldJobs&) { return std::string(path); };
  };
  auto pack_of = [](WorldJobs& w) {
    return WorldJobs::blob_of(w.st().last_check.get()->manifest, "data/paks/core.pak");
  };
  const std::vector<Case> cases = {
      {"refresh", true, gateway_path(fakegateway::kManifestPath), false, command("refresh")},
      {"apply", true,
       [&](WorldJobs& w) {
         EXPECT_EQ(w.refreshed().action, ViewAction::Apply);
         return pack_of(w);
       },
       true, command("primary")},
      {"repair", true,
       [&](WorldJobs& w) {
         EXPECT_TRUE(w.install());
         std::string pack = pack_of(w);
         std::filesystem::remove(w.channel_root() / "builds/120/data/paks/core.pak");
         return pack;
       },
       true, command("repair")},
      {"rollback", true,
       [](WorldJobs& w) {
         EXPECT_TRUE(w.install());
         EXPECT_TRUE(w.publish_pre_alpha(121));
         EXPECT_TRUE(w.install());
         return std::string();
       },
       false, command("rollback")},
      {"play", true,
       [](WorldJobs& w) {
         EXPECT_TRUE(w.install());
         return std::string(fakegateway::kLaunchPath);
       },
       false, command("primary")},
      {"restore", true, gateway_path(fakegateway::kMePath), false,
       [](WorldJobs& w) {
         w.st().jobs.start_job(
             "restore", w.st().busy,
             [app = w.core().app(), st = w.core().st()](platform::BusyGuard busy) {
               restore_session_thread(app, st, std::move(busy));
             });
       }},
      {"browser sign-in", false, gateway_path(fakegateway::kPairPollPath), false,
       command("sign_in_browser")},
      {"password sign-in", false, gateway_path(fakegateway::kPasswordPath), false,
       command("sign_in", kSignIn)},
      {"sign-out everywhere", true, gateway_path(fakegateway::kLogoutPath), false,
       command("sign_out_everywhere")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldJobs w(true);
    ASSERT_TRUE(w.ready());
    if (c.signed_in) {
      ASSERT_TRUE(sign_in(w));
    }
    const std::string path = c.prepare(w);
    ASSERT_TRUE(w.job_done());
    testserver::Server& server =
        c.on_downloads ? w.world().downloads() : w.world().gateway().server();
    bool signed_out = false;
    if (path.empty()) {
      // From inside the job, at its first report of the verification.
      w.core().recorder().on_emit = [&](const testing::Emitted& e) {
        if (signed_out || e.event != "view" ||
            e.payload.find("\"verifying\"") == std::string::npos) {
          return;
        }
        signed_out = true;
        EXPECT_EQ(w.run("sign_out"), CommandReply::null());
      };
      c.start(w);
    } else {
      server.hold(path);
      c.start(w);
      ASSERT_TRUE(server.wait_until_held(path));
      EXPECT_EQ(w.run("sign_out"), CommandReply::null());
      server.release(path);
    }
    ASSERT_TRUE(w.job_done());
    w.core().recorder().on_emit = nullptr;
    expect_signed_out_and_usable(w);
  }
}

}  // namespace
}  // namespace launcher
