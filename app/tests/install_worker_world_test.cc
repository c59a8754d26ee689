// The install jobs as the launcher's program runs them: in the install
// worker, started in a session of its own, against the local world.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/bandwidth.h"
#include "engine/state_files.h"
#include "launcher/page/views.h"
#include "platform/process.h"
#include "wording/wording.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

using testing::WorldJobs;

// The jobs of `w` run in the launcher's program, as its window runs them.
void in_worker(WorldJobs& w) {
  w.st().run_jobs_in_worker(QN_INSTALL_WORKER);
}

std::optional<std::uint64_t> current_build(WorldJobs& w) {
  auto read = engine::read_pointer(w.channel_root(), engine::Pointer::Current);
  return read ? *read : std::nullopt;
}

struct WorkerSeen {
  pid_t pid = 0;
  pid_t session = 0;
};

// This process's install worker, found among its children by its program.
std::optional<WorkerSeen> running_worker() {
  const std::filesystem::path worker = std::filesystem::canonical(QN_INSTALL_WORKER);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unread;
    if (std::filesystem::read_symlink(entry.path() / "exe", unread) != worker || unread) continue;
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    WorkerSeen seen;
    seen.pid = std::stoi(name);
    fields >> state >> parent >> group >> seen.session;
    // Ended and waiting to be collected is not running.
    if (parent == ::getpid() && state != "Z") return seen;
  }
  return std::nullopt;
}

// Waits until the child `pid` has ended, leaving it for its parent's own
// wait to collect.
bool ended_unreaped(pid_t pid) {
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

TEST(InstallWorker, InstallsUpdatesRepairsAndRollsBackWithTheSameReports) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  in_worker(w);
  const std::size_t before = w.views().size();
  ASSERT_TRUE(w.install());
  // The worker's reports reach the page as the engine made them.
  std::vector<std::string> states;
  for (std::size_t i = before; i < w.views().size(); ++i) {
    const std::string state = w.views()[i]["state"];
    if (states.empty() || states.back() != state) states.push_back(state);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"checking", "needs_install", "preparing",
                                              "downloading", "verifying", "switching", "ready"}));
  EXPECT_TRUE(w.logged("apply pre-alpha: now on build 120"));

  const std::filesystem::path file = w.channel_root() / "builds/120/data/maps/river-ford.map";
  const std::string good = testsupport::read_file(file);
  testsupport::write_file(file, "damaged");
  EXPECT_EQ(w.run("repair"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_TRUE(w.logged("repair pre-alpha: now on build 120"));
  EXPECT_EQ(testsupport::read_file(file), good);

  // The update fetches only what changed.
  ASSERT_TRUE(w.publish_pre_alpha(121));
  const std::string pack = WorldJobs::blob_of(w.last_published(), "data/paks/core.pak");
  const std::uint64_t pack_sent = w.world().downloads().bytes_sent(pack);
  ASSERT_TRUE(w.install());
  EXPECT_EQ(w.world().downloads().bytes_sent(pack), pack_sent);
  EXPECT_EQ(current_build(w), 121u);

  EXPECT_EQ(w.run("rollback"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_TRUE(w.logged("rollback pre-alpha: now on build 120"))
      << ::testing::PrintToString(w.core().log_messages());
  EXPECT_EQ(current_build(w), 120u);
}

TEST(InstallWorker, TheJobRunsInASessionOfItsOwnAndStopsWhenThePlayerSaysSo) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  in_worker(w);
  const View offered = w.refreshed();
  ASSERT_EQ(offered.action, ViewAction::Apply);
  const manifest::Manifest m = w.st().last_check()->manifest;
  const std::string pack = w.pace(m, "data/paks/core.pak", std::uint64_t{512} * 1024);

  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.downloading_past(pack, std::uint64_t{256} * 1024));
  const std::optional<WorkerSeen> worker = running_worker();
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->session, worker->pid);
  EXPECT_NE(worker->session, ::getsid(0));

  EXPECT_EQ(w.run("stop"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().view().state, ViewState::Cancelled);
  EXPECT_TRUE(w.logged("apply pre-alpha: stopped"));
  EXPECT_FALSE(running_worker()) << "a stopped worker outlived its job";

  // What the worker kept of the pack is where the next job resumes.
  w.pace(m, "data/paks/core.pak", 0);
  ASSERT_TRUE(w.install());
  const auto last = w.world().downloads().last(pack);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->header("range").has_value());
}

TEST(InstallWorker, ACheckThatOffersABuildStartsItsWorkerAheadAndTheInstallTakesIt) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  in_worker(w);
  EXPECT_FALSE(running_worker());
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  const std::optional<WorkerSeen> ahead = running_worker();
  ASSERT_TRUE(ahead) << "no worker waits for the install offered";
  EXPECT_EQ(ahead->session, ahead->pid);

  const manifest::Manifest m = w.st().last_check()->manifest;
  const std::string pack = w.pace(m, "data/paks/core.pak", std::uint64_t{512} * 1024);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.downloading_past(pack, 0));
  const std::optional<WorkerSeen> working = running_worker();
  ASSERT_TRUE(working);
  EXPECT_EQ(working->pid, ahead->pid);
  EXPECT_EQ(w.run("stop"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().view().state, ViewState::Cancelled);
  EXPECT_FALSE(running_worker());
}

TEST(InstallWorker, AWorkerStartedAheadThatHasGoneIsReplacedByANewOne) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  in_worker(w);
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  const std::optional<WorkerSeen> ahead = running_worker();
  ASSERT_TRUE(ahead);
  ASSERT_EQ(::kill(ahead->pid, SIGKILL), 0);
  // Gone, its socket closed, once only its exit status is left to collect.
  ASSERT_TRUE(ended_unreaped(ahead->pid));
  ASSERT_TRUE(w.install());
  EXPECT_TRUE(w.logged("apply pre-alpha: now on build 120"));
}

TEST(InstallWorker, UnderACapTheWorkersChunksCountIntoTheLaunchersOneLimiter) {
  LauncherSettings settings = default_settings();
  settings.bandwidth_limit = std::uint64_t{512} * 1024;
  WorldJobs w(false, std::move(settings));
  ASSERT_TRUE(w.ready());
  in_worker(w);
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  const std::shared_ptr<engine::BandwidthLimiter> limiter = w.st().limiter();
  ASSERT_TRUE(limiter);
  EXPECT_EQ(limiter->window_bytes(), 0u);

  EXPECT_EQ(w.run("primary"), CommandReply::null());
  // The launcher downloads nothing itself: what its limiter counts is the
  // worker's, so a download of the launcher's beside it shares the cap.
  ASSERT_TRUE(w.view_seen([&](const nlohmann::json& view) {
    return view["state"] == "downloading" && limiter->window_bytes() > std::uint64_t{256} * 1024;
  })) << "counted "
      << limiter->window_bytes();
  EXPECT_EQ(w.run("stop"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().view().state, ViewState::Cancelled);
}

TEST(InstallWorker, TheEnginesRefusalReadsAsWhenTheJobRanInTheLauncher) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  in_worker(w);
  ASSERT_TRUE(w.publish_pre_alpha_claiming_a_petabyte());
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);

  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  const View view = w.st().view();
  EXPECT_EQ(view.state, ViewState::Error);
  EXPECT_EQ(view.text.rfind("There is not enough room on the disk: ", 0), 0u) << view.text;
  EXPECT_TRUE(w.logged_starting("apply pre-alpha failed: not enough disk space: "));
}

TEST(InstallWorker, AWorkerThatEndsWithoutAWordIsAFailureNotASuccess) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  // A program that takes the request and ends, as a worker that crashed.
  w.st().run_jobs_in_worker("/bin/true");
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().view().state, ViewState::Error);
  EXPECT_TRUE(w.logged(
      "apply pre-alpha failed: running the install worker: the install worker ended without an "
      "answer (exit code 0)"))
      << (w.core().log_messages().empty() ? "" : w.core().log_messages().back());
  EXPECT_EQ(current_build(w), std::nullopt);
}

TEST(InstallWorker, AWorkerRefusesALauncherOfAnotherVersion) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"0.0.1"}, std::vector<std::string>{},
        std::vector<std::string>{QN_VERSION, "extra"}}) {
    platform::ProcessSpec spec;
    spec.program = QN_INSTALL_WORKER;
    spec.arguments = arguments;
    auto worker = platform::start_process(spec);
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_EQ((*worker)->wait().value().code(), 2u) << ::testing::PrintToString(arguments);
  }
}

}  // namespace
}  // namespace launcher
