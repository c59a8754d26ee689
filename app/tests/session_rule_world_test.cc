// The session rule against the local world: a sign-out (and a sign-in after
// it) while a job waits on the network leaves the player with the current
// session's state, never with what the job learned for the session that is
// gone, and with a button that does something.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakegateway/answers.h"
#include "fakegateway/fake_gateway.h"
#include "launcher/account/account.h"
#include "launcher/account/session_rule.h"
#include "launcher/page/views.h"
#include "testserver/server.h"
#include "wording/wording.h"
#include "world/game_build.h"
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
  if (w.st().account.account_view().state != AccountState::SignedIn) {
    return ::testing::AssertionFailure()
           << "not signed in: " << w.st().account.account_view().message;
  }
  return ::testing::AssertionSuccess();
}

// What the player has once everything settled after a sign-out: the
// signed-out view and account, no game, and a button that acts (the page
// handles "signin" by showing the sign-in form, which a signed-out account
// view shows; "none" would be a button nothing ever enables again).
void expect_signed_out_and_usable(WorldJobs& w) {
  const View view = w.st().page.view();
  const AccountView account = w.st().account.account_view();
  EXPECT_EQ(view, signed_out_view()) << page_name(view.state) << ": " << view.text;
  EXPECT_EQ(account.state, AccountState::SignedOut);
  EXPECT_FALSE(w.st().account.session_token().has_value());
  EXPECT_FALSE(w.st().play.game_running());
  EXPECT_FALSE(w.st().jobs.job_running());
  EXPECT_NE(view.action, ViewAction::None);
  EXPECT_EQ(view.action == ViewAction::SignIn, account.state == AccountState::SignedOut);
  for (const std::string& line : w.core().log_messages()) {
    EXPECT_EQ(line.find(": started"), std::string::npos) << line;
  }
  for (const auto& shown : w.views()) EXPECT_NE(shown["state"], "playing");
}

// A sign-out and a sign-in while the check of a refresh waits for a
// manifest that does not come: the sign-out ends that check, so the new
// session's refresh starts at once instead of after the old check's time
// limits, and is done while the old request is still held.
TEST_F(SessionRule, ASignOutAndSignInDuringASlowCheckRefreshesTheNewSessionAtOnce) {
  WorldJobs w(true);
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(sign_in(w));
  testserver::Server& downloads = w.world().downloads();
  const std::string manifest = "/" + world::manifest_path("pre-alpha");
  const std::size_t asked_before = downloads.requests(manifest);

  downloads.hold(manifest);
  EXPECT_EQ(w.run("refresh"), CommandReply::null());
  ASSERT_TRUE(downloads.wait_until_held(manifest));
  EXPECT_EQ(w.run("sign_out"), CommandReply::null());
  downloads.let_new_through(manifest);
  const std::size_t before_sign_in = w.views().size();
  const auto signed_in_at = std::chrono::steady_clock::now();
  EXPECT_EQ(w.run("sign_in", kSignIn), CommandReply::null());
  ASSERT_TRUE(w.view_seen_after(before_sign_in,
                                [](const nlohmann::json& v) { return v["state"] == "checking"; }));
  const auto checking_after = std::chrono::steady_clock::now() - signed_in_at;
  ASSERT_TRUE(w.job_done());
  const auto done_after = std::chrono::steady_clock::now() - signed_in_at;
  ::testing::Test::RecordProperty(
      "sign_in_to_checking_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(checking_after).count()));
  ::testing::Test::RecordProperty(
      "sign_in_to_done_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(done_after).count()));

  // The old check was ended by the sign-out, not by its own limits; the
  // request it made is still held at the server.
  EXPECT_TRUE(w.logged("check pre-alpha failed: cancelled"));
  EXPECT_EQ(downloads.requests(manifest), asked_before + 2);
  EXPECT_EQ(w.st().account.account_view().state, AccountState::SignedIn);
  const View view = w.st().page.view();
  EXPECT_EQ(view.state, ViewState::NeedsInstall) << view.text;
  EXPECT_EQ(view.action, ViewAction::Apply);
  ASSERT_TRUE(w.st().install.last_check().has_value());
  downloads.release(manifest);
}

// An install goes on through a sign-out and a new sign-in: its progress and
// its Stop reach the page all along, and it ends on the report's view.
TEST_F(SessionRule, AnInstallShowsItsProgressThroughASignOutAndASignIn) {
  WorldJobs w(true);
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(sign_in(w));
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  const manifest::Manifest m = w.st().install.last_check()->manifest;
  const std::string pack = WorldJobs::blob_of(m, "data/paks/core.pak");
  const std::string exe = WorldJobs::blob_of(m, world::kExePath);
  testserver::Server& downloads = w.world().downloads();
  testserver::Script slow;
  slow.file = w.world().published() / pack.substr(1);
  slow.ranges = true;
  slow.bytes_per_second = std::uint64_t{1024} * 1024;
  downloads.script(pack, slow);
  downloads.hold(pack);
  // The executable comes last, after the sign-in.
  downloads.hold(exe);

  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(downloads.wait_until_held(pack));
  ASSERT_TRUE(downloads.wait_until_held(exe));
  EXPECT_EQ(w.run("sign_out"), CommandReply::null());
  const std::size_t after_sign_out = w.views().size();
  downloads.release(pack);
  ASSERT_TRUE(w.view_seen_after(after_sign_out, [](const nlohmann::json& v) {
    return v["state"] == "downloading" && v["can_stop"] == true;
  }));
  EXPECT_EQ(w.st().account.account_view().state, AccountState::SignedOut);

  EXPECT_EQ(w.run("sign_in", kSignIn), CommandReply::null());
  ASSERT_TRUE(w.core().recorder().wait_until([](const std::vector<testing::Emitted>& emitted) {
    for (const testing::Emitted& e : emitted) {
      if (e.event == "account" && e.payload.find("\"signed_in\"") != std::string::npos) {
        return true;
      }
    }
    return false;
  }));
  const std::size_t after_sign_in = w.views().size();
  downloads.release(exe);
  ASSERT_TRUE(w.job_done());

  const std::vector<nlohmann::json> views = w.views();
  bool stoppable = false;
  std::optional<std::size_t> report;
  for (std::size_t i = after_sign_in; i < views.size(); ++i) {
    if (views[i]["can_stop"] == true) stoppable = true;
    if (!report && views[i]["state"] == "ready") report = i;
  }
  EXPECT_TRUE(stoppable) << "no progress view with Stop after the sign-in";
  ASSERT_TRUE(report.has_value()) << "the install did not end on its report";
  EXPECT_TRUE(w.logged("apply pre-alpha: now on build 120"));
  EXPECT_EQ(w.st().account.account_view().state, AccountState::SignedIn);
  EXPECT_EQ(w.st().page.view().state, ViewState::Ready);
}

// A session the gateway refuses ends the refresh and the play job in the
// views they show on every path, one after the other, with their own line
// and the account signed out: the refusal itself ended the session, and
// nothing follows its signed-out view.
TEST_F(SessionRule, ARefusedSessionShowsItsWorksFirstViewThenSignedOut) {
  struct Case {
    const char* name;
    const char* path;
    const char* command;
    std::vector<std::string> states;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"refresh",
       fakegateway::kManifestPath,
       "refresh",
       {"checking", "signed_out"},
       "the session was refused; signed out"},
      {"play",
       fakegateway::kLaunchPath,
       "primary",
       {"starting", "signed_out"},
       "play: the session was refused; signed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldJobs w(true);
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(sign_in(w));
    ASSERT_TRUE(w.install());
    w.world().gateway().script(c.path, fakegateway::answers::session_refused());
    const std::size_t shown = w.views().size();
    EXPECT_EQ(w.run(c.command), CommandReply::null());
    ASSERT_TRUE(w.job_done());

    std::vector<std::string> states;
    const std::vector<nlohmann::json> views = w.views();
    for (std::size_t i = shown; i < views.size(); ++i) states.push_back(views[i]["state"]);
    EXPECT_EQ(states, c.states);
    EXPECT_TRUE(w.logged(c.line));
    const AccountView account = w.st().account.account_view();
    EXPECT_EQ(account.state, AccountState::SignedOut);
    EXPECT_EQ(account.message, wording::text("err_signed_out"));
    expect_signed_out_and_usable(w);
  }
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

// The engine's checks before the start read the whole executable: a
// sign-out while they run starts no game, though the launch code came for
// the session that was current then.
TEST_F(SessionRule, ASignOutDuringTheLaunchChecksStartsNoGame) {
  WorldJobs w(true);
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(sign_in(w));
  const world::ChannelBuild build = WorldJobs::pre_alpha();
  std::vector<world::BuildFile> files = WorldJobs::files_of(build);
  for (world::BuildFile& file : files) {
    // The program runs all the same: nothing reads what follows its image.
    if (file.path == world::kExePath)
      file.bytes.resize(file.bytes.size() + (std::size_t{256} << 20));
  }
  ASSERT_TRUE(w.publish(build, files));
  files.clear();
  ASSERT_TRUE(w.install());
  const std::filesystem::path exe =
      w.channel_root() / ("builds/" + std::to_string(build.build)) / world::kExePath;

  // The checks open the executable to hash it: that is the moment.
  const int notices = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(notices, 0);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{notices};
  ASSERT_GE(::inotify_add_watch(notices, exe.c_str(), IN_OPEN), 0);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  pollfd opened{notices, POLLIN, 0};
  ASSERT_EQ(::poll(&opened, 1, 120'000), 1);
  EXPECT_EQ(w.run("sign_out"), CommandReply::null());
  ASSERT_TRUE(w.job_done());

  expect_signed_out_and_usable(w);
  EXPECT_TRUE(w.world().gateway().requests(fakegateway::kLaunchPath) == 1u);
  EXPECT_FALSE(w.logged("play pre-alpha: started"));
  for (const std::string& line : w.core().log_messages()) {
    EXPECT_EQ(line.find("play pre-alpha failed"), std::string::npos) << line;
  }
}

// A gateway whose requests wait as long as the server holds them: a job
// on the gateway then ends only when something stops its request.
gateway::GatewayOptions patient_gateway() {
  gateway::GatewayOptions options;
  options.request_timeout = std::chrono::minutes(10);
  return options;
}

// Long enough for a loaded two-core machine, far below the patient
// gateway's limit: a job that ends after it was not ended by the sign-out.
constexpr std::chrono::seconds kEndBound{90};

// Every kind of session work, with a sign-out while its request is held:
// the sign-out ends the request, so the work ends while the server still
// holds it; the flag is free and the player has the signed-out view.
TEST_F(SessionRule, ASignOutEndsTheSessionsWorkWhileItsRequestIsHeld) {
  struct Case {
    const char* name;
    bool signed_in;
    // Prepares the work and names the request it waits on.
    std::function<std::string(WorldJobs&)> prepare;
    bool on_downloads;
    std::function<void(WorldJobs&)> start;
    // A line the work writes as it ends, when it writes one.
    const char* line;
  };
  auto command = [](const char* name, std::string args = "{}") {
    return [name, args = std::move(args)](WorldJobs& w) {
      EXPECT_EQ(w.run(name, args), CommandReply::null());
    };
  };
  auto gateway_path = [](const char* path) {
    return [path](WorldJobs&) { return std::string(path); };
  };
  const std::vector<Case> cases = {
      {"refresh", true, gateway_path(fakegateway::kManifestPath), false, command("refresh"),
       nullptr},
      {"the refresh's check", true,
       [](WorldJobs&) { return "/" + world::manifest_path("pre-alpha"); }, true, command("refresh"),
       "check pre-alpha failed: cancelled"},
      {"play", true,
       [](WorldJobs& w) {
         EXPECT_TRUE(w.install());
         return std::string(fakegateway::kLaunchPath);
       },
       false, command("primary"), nullptr},
      {"restore", true, gateway_path(fakegateway::kMePath), false,
       [](WorldJobs& w) {
         w.st().jobs.start_job(session_work(w.st()), "restore",
                               [app = w.core().app(), st = w.core().st()](
                                   const SessionWork&, platform::BusyGuard busy) {
                                 restore_session_thread(app, *st, std::move(busy));
                               });
       },
       nullptr},
      {"browser sign-in", false, gateway_path(fakegateway::kPairPollPath), false,
       command("sign_in_browser"), nullptr},
      {"password sign-in", false, gateway_path(fakegateway::kPasswordPath), false,
       command("sign_in", kSignIn), nullptr},
      // The password was taken; the sign-out comes while the gateway is
      // asked who signed in.
      {"password sign-in's who-is-it", false, gateway_path(fakegateway::kMePath), false,
       command("sign_in", kSignIn), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldJobs w(true, default_settings(), patient_gateway());
    ASSERT_TRUE(w.ready());
    if (c.signed_in) {
      ASSERT_TRUE(sign_in(w));
    }
    const std::string path = c.prepare(w);
    ASSERT_TRUE(w.job_done());
    testserver::Server& server =
        c.on_downloads ? w.world().downloads() : w.world().gateway().server();
    server.hold(path);
    c.start(w);
    ASSERT_TRUE(server.wait_until_held(path));
    const auto signed_out_at = std::chrono::steady_clock::now();
    EXPECT_EQ(w.run("sign_out"), CommandReply::null());
    const bool ended = w.st().jobs.wait_until_idle(kEndBound);
    ::testing::Test::RecordProperty(
        std::string("sign_out_to_end_ms ") + c.name,
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - signed_out_at)
                             .count()));
    EXPECT_TRUE(ended) << "the work outlived the sign-out";
    if (c.line) {
      EXPECT_TRUE(w.logged(c.line));
    }
    server.release(path);
    ASSERT_TRUE(w.job_done());
    expect_signed_out_and_usable(w);
  }
}

// Build work, and the sign-out everywhere beside it, with a sign-out while
// it runs: the build work writes its report's line and ends on the view the
// refresh shows a signed-out player, whose button asks to sign in.
TEST_F(SessionRule, ASignOutDuringBuildWorkLeavesItsReportAndAButtonThatAsksToSignIn) {
  struct Case {
    const char* name;
    // Prepares the job and names the request it waits on: the gateway's or
    // the download server's path; empty for the rollback.
    std::function<std::string(WorldJobs&)> prepare;
    bool on_downloads;
    std::function<void(WorldJobs&)> start;
    // The job report's line; none for the sign-out everywhere.
    const char* report;
  };
  auto command = [](const char* name, std::string args = "{}") {
    return [name, args = std::move(args)](WorldJobs& w) {
      EXPECT_EQ(w.run(name, args), CommandReply::null());
    };
  };
  auto pack_of = [](WorldJobs& w) {
    return WorldJobs::blob_of(w.st().install.last_check()->manifest, "data/paks/core.pak");
  };
  const std::vector<Case> cases = {
      {"apply",
       [&](WorldJobs& w) {
         EXPECT_EQ(w.refreshed().action, ViewAction::Apply);
         return pack_of(w);
       },
       true, command("primary"), "apply pre-alpha: now on build 120"},
      {"repair",
       [&](WorldJobs& w) {
         EXPECT_TRUE(w.install());
         std::string pack = pack_of(w);
         std::filesystem::remove(w.channel_root() / "builds/120/data/paks/core.pak");
         return pack;
       },
       true, command("repair"), "repair pre-alpha: now on build 120"},
      {"rollback",
       [](WorldJobs& w) {
         EXPECT_TRUE(w.install());
         EXPECT_TRUE(w.publish_pre_alpha(121));
         EXPECT_TRUE(w.install());
         return std::string();
       },
       false, command("rollback"), "rollback pre-alpha: now on build 120"},
      {"sign-out everywhere", [](WorldJobs&) { return std::string(fakegateway::kLogoutPath); },
       false, command("sign_out_everywhere"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldJobs w(true);
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(sign_in(w));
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
    if (!c.report) continue;
    EXPECT_TRUE(w.logged(c.report));
    EXPECT_EQ(w.run("primary"), CommandReply::null());
    ASSERT_TRUE(w.job_done());
    expect_signed_out_and_usable(w);
  }
}

}  // namespace
}  // namespace launcher
