// The install jobs as the launcher's program runs them: in the install
// worker, started in a session of its own, against the local world; and the
// workers the launcher must refuse, end or never wait for without a
// deadline.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/bandwidth.h"
#include "engine/state_files.h"
#include "install_worker/client.h"
#include "install_worker/serve.h"
#include "install_worker/wire.h"
#include "launcher/install/engine_context.h"
#include "launcher/page/views.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "platform/unique_fd.h"
#include "testsupport/temp_folder.h"
#include "wording/wording.h"
#include "worker_processes.h"
#include "world_jobs_fixture.h"

namespace launcher {
namespace {

using testing::WorldJobs;

std::optional<std::uint64_t> current_build(WorldJobs& w) {
  auto read = engine::read_pointer(w.channel_root(), engine::Pointer::Current);
  return read ? *read : std::nullopt;
}

using WorkerSeen = testing::WorkerProcess;

// This process's install workers that still run (not ended and waiting to
// be collected).
std::vector<WorkerSeen> running_workers() {
  std::vector<WorkerSeen> found = testing::install_workers_of(::getpid());
  std::erase_if(found, [](const WorkerSeen& seen) { return seen.state == "Z"; });
  return found;
}

std::optional<WorkerSeen> running_worker() {
  std::vector<WorkerSeen> found = running_workers();
  if (found.empty()) return std::nullopt;
  return found.front();
}

// A launcher's folder of the test's own, with `program` copied beside it as
// its install worker (with `mode`, and given to the account `owner` when
// one is named), taken by `w`'s launcher as at its start.
class Beside {
 public:
  Beside(WorldJobs& w, const std::filesystem::path& program, mode_t mode = 0755, int owner = -1)
      : worker_(folder_.path() / install_worker::kInstallWorkerProgram) {
    std::filesystem::copy_file(program, worker_);
    EXPECT_EQ(::chmod(worker_.c_str(), mode), 0);
    // chmod drops a set-group-ID bit of a group this account is not in,
    // without an error.
    struct stat info {};
    EXPECT_EQ(::stat(worker_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    if (owner >= 0) {
      EXPECT_EQ(::chown(worker_.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
    }
    w.core().use_worker_beside(folder_.path());
  }
  const std::filesystem::path& worker() const { return worker_; }

 private:
  testsupport::TempFolder folder_;
  std::filesystem::path worker_;
};

// Build `number` of pre-alpha with a pack unlike the one before, so that
// its update downloads it.
::testing::AssertionResult publish_with_a_new_pack(WorldJobs& w, std::uint64_t number) {
  world::ChannelBuild build = WorldJobs::pre_alpha();
  build.build = number;
  build.version = "0.4." + std::to_string(number);
  std::vector<world::BuildFile> files = WorldJobs::files_of(build);
  for (world::BuildFile& file : files) {
    if (file.path == "data/paks/core.pak") file.bytes[0] = static_cast<char>(~file.bytes[0]);
  }
  return w.publish(build, files);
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

// A first install pressed, its pack paced at 512 KiB/s, and caught once
// the worker has fetched 256 KiB of it: the manifest, the pack's address
// and the worker, for the tests of what a stop does to a job in flight.
struct CaughtDownloading {
  manifest::Manifest manifest;
  std::string pack;
  WorkerSeen worker;
};

std::optional<CaughtDownloading> install_caught_downloading(WorldJobs& w) {
  if (!w.ready()) {
    ADD_FAILURE() << "the world is not ready";
    return std::nullopt;
  }
  if (w.refreshed().action != ViewAction::Apply) {
    ADD_FAILURE() << "the check offers no install";
    return std::nullopt;
  }
  const manifest::Manifest m = w.st().install.last_check()->manifest;
  const std::string pack = w.pace(m, "data/paks/core.pak", std::uint64_t{512} * 1024);
  if (w.run("primary") != CommandReply::null()) {
    ADD_FAILURE() << "the install was not taken";
    return std::nullopt;
  }
  if (!w.downloading_past(pack, std::uint64_t{256} * 1024)) {
    ADD_FAILURE() << "the install fetched no 256 KiB of " << pack;
    return std::nullopt;
  }
  const std::optional<WorkerSeen> worker = running_worker();
  if (!worker) {
    ADD_FAILURE() << "no worker runs the install";
    return std::nullopt;
  }
  return CaughtDownloading{m, pack, *worker};
}

// After Stop: the job ends cancelled with no worker left, and what the
// worker kept of `pack` is where the next install resumes.
void expect_stopped_and_resumed(WorldJobs& w, const manifest::Manifest& m, const std::string& pack,
                                const char* outlived) {
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().page.view().state, ViewState::Cancelled);
  EXPECT_TRUE(w.logged("apply pre-alpha: stopped"));
  EXPECT_FALSE(running_worker()) << outlived;
  w.pace(m, "data/paks/core.pak", 0);
  ASSERT_TRUE(w.install());
  const auto last = w.world().downloads().last(pack);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->header("range").has_value());
}

TEST(InstallWorker, InstallsUpdatesRepairsAndRollsBackWithTheSameReports) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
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
  const std::optional<CaughtDownloading> caught = install_caught_downloading(w);
  ASSERT_TRUE(caught);
  EXPECT_EQ(caught->worker.session, caught->worker.pid);
  EXPECT_NE(caught->worker.session, ::getsid(0));

  EXPECT_EQ(w.run("stop"), CommandReply::null());
  expect_stopped_and_resumed(w, caught->manifest, caught->pack,
                             "a stopped worker outlived its job");
}

TEST(InstallWorker, ACheckThatOffersABuildStartsItsWorkerAheadAndTheInstallTakesIt) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  EXPECT_FALSE(running_worker());
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  const std::optional<WorkerSeen> ahead = running_worker();
  ASSERT_TRUE(ahead) << "no worker waits for the install offered";
  EXPECT_EQ(ahead->session, ahead->pid);

  const manifest::Manifest m = w.st().install.last_check()->manifest;
  const std::string pack = w.pace(m, "data/paks/core.pak", std::uint64_t{512} * 1024);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.downloading_past(pack, 0));
  const std::optional<WorkerSeen> working = running_worker();
  ASSERT_TRUE(working);
  EXPECT_EQ(working->pid, ahead->pid);
  EXPECT_EQ(w.run("stop"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().page.view().state, ViewState::Cancelled);
  EXPECT_FALSE(running_worker());
}

TEST(InstallWorker, AWorkerStartedAheadThatHasGoneIsReplacedByANewOne) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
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
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  const std::shared_ptr<engine::BandwidthLimiter> limiter = w.st().settings.limiter();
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
  EXPECT_EQ(w.st().page.view().state, ViewState::Cancelled);
}

TEST(InstallWorker, TheEnginesRefusalReadsAsWhenTheJobRanInTheLauncher) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(w.publish_pre_alpha_claiming_a_petabyte());
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);

  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  const View view = w.st().page.view();
  EXPECT_EQ(view.state, ViewState::Error);
  EXPECT_EQ(view.text.rfind("There is not enough room on the disk: ", 0), 0u) << view.text;
  EXPECT_TRUE(w.logged_starting("apply pre-alpha failed: not enough disk space: "));
}

TEST(InstallWorker, AWorkerThatEndsWithoutAWordIsAFailureNotASuccess) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  // A program that takes the request and ends, as a worker that crashed.
  const Beside beside(w, "/bin/true");
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  const View view = w.st().page.view();
  EXPECT_EQ(view.state, ViewState::Error);
  EXPECT_EQ(view.text, wording::text("err_worker_lost"));
  // The install stays on offer.
  EXPECT_EQ(view.button, ViewButton::Install);
  EXPECT_EQ(view.action, ViewAction::Apply);
  EXPECT_TRUE(w.logged(
      "apply pre-alpha failed: running the install worker: the install worker ended without an "
      "answer (exit code 0)"))
      << (w.core().log_messages().empty() ? "" : w.core().log_messages().back());
  EXPECT_EQ(current_build(w), std::nullopt);
}

TEST(InstallWorker, AWorkerKilledDuringAnUpdateLeavesTheUpdateOnOffer) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(w.install());
  // The update's pack differs from the installed one: it is downloaded.
  ASSERT_TRUE(publish_with_a_new_pack(w, 121));
  ASSERT_EQ(w.refreshed().state, ViewState::NeedsUpdate);
  const manifest::Manifest m = w.st().install.last_check()->manifest;
  const std::string pack = w.pace(m, "data/paks/core.pak", std::uint64_t{512} * 1024);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.downloading_past(pack, std::uint64_t{128} * 1024));
  const std::optional<WorkerSeen> worker = running_worker();
  ASSERT_TRUE(worker);
  ASSERT_EQ(::kill(worker->pid, SIGKILL), 0);
  ASSERT_TRUE(w.job_done());
  const View view = w.st().page.view();
  EXPECT_EQ(view.state, ViewState::Error);
  EXPECT_EQ(view.text, wording::text("err_worker_lost"));
  EXPECT_EQ(view.button, ViewButton::Update);
  EXPECT_EQ(view.action, ViewAction::Apply);
  EXPECT_TRUE(w.logged(
      "apply pre-alpha failed: running the install worker: the install worker ended without an "
      "answer (exit code 137)"));
  // The button does what it says: the update, from where it was.
  w.pace(m, "data/paks/core.pak", 0);
  EXPECT_EQ(w.run("primary"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_EQ(w.st().page.view().state, ViewState::Ready);
  EXPECT_EQ(current_build(w), 121u);
  const auto last = w.world().downloads().last(pack);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->header("range").has_value());
}

// Install workers beside the launcher that it must refuse: the job says the
// launcher must be started again, and nothing else runs.
TEST(InstallWorker, AWorkerThatMayNotRunIsRefusedAndTheJobSaysToRestart) {
  struct Case {
    const char* name;
    const char* program;
    mode_t mode;
    bool other_owner;
    const char* logged;  // the start-up's line, when the file is refused there
  };
  const Case cases[] = {
      {"another version", QN_OTHER_VERSION_WORKER, 0755, false, nullptr},
      {"not executable", QN_INSTALL_WORKER, 0644, false, "is not executable (mode 0644)"},
      {"writable by its group", QN_INSTALL_WORKER, 0775, false,
       "may be changed by other accounts (mode 0775)"},
      {"writable by anyone", QN_INSTALL_WORKER, 0757, false,
       "may be changed by other accounts (mode 0757)"},
      {"set-user-ID", QN_INSTALL_WORKER, 04755, false, "is set-user-ID (mode 4755)"},
      {"set-group-ID", QN_INSTALL_WORKER, 02755, false, "is set-group-ID (mode 2755)"},
      // Last: a run that is not root skips it, after the others ran.
      {"owned by another account", QN_INSTALL_WORKER, 0755, true,
       "belongs to another account (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && ::geteuid() != 0) {
      // Only root can give a file away; the case needs a file of another
      // account beside the launcher.
      GTEST_SKIP() << "not root: no file of another account can be made";
    }
    WorldJobs w;
    ASSERT_TRUE(w.ready());
    const Beside beside(w, c.program, c.mode, c.other_owner ? 65534 : -1);
    if (c.logged != nullptr) {
      EXPECT_TRUE(w.logged("install jobs cannot run: the install worker " +
                           beside.worker().string() + " " + c.logged))
          << ::testing::PrintToString(w.core().log_messages());
    }
    ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
    EXPECT_EQ(w.run("primary"), CommandReply::null());
    ASSERT_TRUE(w.job_done());
    const View view = w.st().page.view();
    EXPECT_EQ(view.state, ViewState::Error);
    EXPECT_EQ(view.text, wording::text("err_worker_unusable"));
    EXPECT_TRUE(w.logged_starting("apply pre-alpha failed: running the install worker: "));
    if (c.logged == nullptr) {
      EXPECT_TRUE(w.logged(
          "apply pre-alpha failed: running the install worker: the install worker refused this "
          "launcher's version (exit code 2)"))
          << ::testing::PrintToString(w.core().log_messages());
    }
    // Nothing was fetched, nothing installed, no worker left.
    EXPECT_EQ(w.world().downloads().bytes_sent(
                  WorldJobs::blob_of(w.st().install.last_check()->manifest, "data/paks/core.pak")),
              0u);
    EXPECT_EQ(current_build(w), std::nullopt);
    EXPECT_FALSE(running_worker());
  }
}

TEST(InstallWorker, AWorkerReplacedUnderTheLauncherIsNotTheOneThatRuns) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  const Beside beside(w, QN_INSTALL_WORKER);
  // As a package upgrade does: another version renamed over the file.
  const std::filesystem::path next = beside.worker().string() + ".new";
  std::filesystem::copy_file(QN_OTHER_VERSION_WORKER, next);
  std::filesystem::rename(next, beside.worker());
  ASSERT_TRUE(w.install());
  EXPECT_TRUE(w.logged("apply pre-alpha: now on build 120"));
}

TEST(InstallWorker, AStoppedWorkerThatDoesNotAnswerTheStopIsEndedAndTheNextInstallResumes) {
  WorldJobs w;
  const std::optional<CaughtDownloading> caught = install_caught_downloading(w);
  ASSERT_TRUE(caught);
  // Hung: it reads nothing, answers nothing, and holds the install lock.
  ASSERT_EQ(::kill(caught->worker.pid, SIGSTOP), 0);
  EXPECT_EQ(w.run("stop"), CommandReply::null());
  // The lock freed as the worker died.
  expect_stopped_and_resumed(w, caught->manifest, caught->pack,
                             "a worker that did not answer its stop outlived its job");
}

TEST(InstallWorker, AWaitingWorkerLetGoThatDoesNotEndIsKilled) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  const std::optional<WorkerSeen> ahead = running_worker();
  ASSERT_TRUE(ahead);
  // It reads nothing: not the end of its socket either.
  ASSERT_EQ(::kill(ahead->pid, SIGSTOP), 0);
  std::shared_ptr<ReadyWorker> let_go = w.st().install.take_ready_worker();
  ASSERT_TRUE(let_go);
  let_go.reset();
  EXPECT_FALSE(running_worker()) << "a worker let go outlived its launcher's hold on it";
}

TEST(InstallWorker, ARepairPressedWithAWorkerWaitingTakesThatWorker) {
  WorldJobs w;
  ASSERT_TRUE(w.ready());
  ASSERT_TRUE(w.install());
  ASSERT_TRUE(w.publish_pre_alpha(121));
  ASSERT_EQ(w.refreshed().state, ViewState::NeedsUpdate);
  const std::vector<WorkerSeen> waiting = running_workers();
  ASSERT_EQ(waiting.size(), 1u);

  // The repair downloads the damaged pack again, slowly enough to be seen.
  // The pack of 121 is that of 120.
  const manifest::Manifest installed = w.last_published();
  const std::string pack = w.pace(installed, "data/paks/core.pak", std::uint64_t{512} * 1024);
  testsupport::write_file(w.channel_root() / "builds/120/data/paks/core.pak", "damaged");
  const std::size_t shown = w.views().size();
  const std::uint64_t sent = w.world().downloads().bytes_sent(pack);
  EXPECT_EQ(w.run("repair"), CommandReply::null());
  ASSERT_TRUE(w.view_seen_after(shown, [&](const nlohmann::json& view) {
    return view["state"] == "downloading" && w.world().downloads().bytes_sent(pack) > sent;
  }));
  const std::vector<WorkerSeen> working = running_workers();
  ASSERT_EQ(working.size(), 1u) << "two workers at once";
  EXPECT_EQ(working[0].pid, waiting[0].pid);
  EXPECT_EQ(w.run("stop"), CommandReply::null());
  ASSERT_TRUE(w.job_done());
  EXPECT_TRUE(w.logged("repair pre-alpha: stopped"));
  EXPECT_TRUE(running_workers().empty());
}

// The total size of the files under `folder`.
std::uint64_t bytes_under(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  }
  return total;
}

TEST(InstallWorker, AWorkerWhoseLauncherIsGoneUnderACapFetchesNoMoreAndEnds) {
  constexpr std::uint64_t kCap = std::uint64_t{256} * 1024;
  LauncherSettings settings = default_settings();
  settings.bandwidth_limit = kCap;
  WorldJobs w(false, std::move(settings));
  ASSERT_TRUE(w.ready());
  ASSERT_EQ(w.refreshed().action, ViewAction::Apply);
  auto config = engine_context(w.st());
  ASSERT_TRUE(config) << config.error();
  const engine::KeptCheck kept = w.st().install.last_check();
  ASSERT_TRUE(kept);
  const install_worker::WorkerRequest request =
      install_worker::worker_request(install_worker::WorkerJob::Apply, *config, "pre-alpha", kept);
  ASSERT_EQ(request.download_cap, kCap);

  // A worker as the launcher starts one, its launcher played by hand here.
  int ends[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  platform::UniqueFd launcher_end(ends[0]);
  std::unique_ptr<platform::ChildProcess> worker;
  {
    const platform::UniqueFd worker_end(ends[1]);
    platform::ProcessSpec spec;
    spec.program = QN_INSTALL_WORKER;
    spec.arguments = {QN_VERSION, std::to_string(::getpid())};
    spec.input_fd = worker_end.get();
    spec.output_fd = worker_end.get();
    spec.own_session = true;
    auto started = platform::start_process(spec);
    ASSERT_TRUE(started) << started.error().text();
    worker = std::move(started).value();
  }
  auto watch = platform::ProcessHandle::of(worker->id());
  ASSERT_TRUE(watch) << watch.error().text();
  const auto send = [&](const std::string& frame) {
    return ::send(launcher_end.get(), frame.data(), frame.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(frame.size());
  };
  ASSERT_TRUE(send(install_worker::worker_frame(install_worker::WorkerFrame::Request,
                                                install_worker::encode_request(request))));
  // Each chunk is written before it is counted: what the worker holds is
  // what it counted, and at most one chunk more for each download under
  // way. The launcher answers until half a megabyte is counted, then is
  // gone with a chunk unanswered.
  install_worker::WorkerFrameReader reader;
  std::uint64_t counted = 0;
  bool gone = false;
  while (!gone) {
    std::array<char, 65536> chunk{};
    const ssize_t got = ::recv(launcher_end.get(), chunk.data(), chunk.size(), 0);
    ASSERT_GT(got, 0) << "the worker ended before its launcher";
    reader.add(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    while (!gone) {
      auto frame = reader.next();
      ASSERT_TRUE(frame) << frame.error();
      if (!*frame) break;
      ASSERT_NE((*frame)->tag, install_worker::WorkerFrame::Done);
      ASSERT_NE((*frame)->tag, install_worker::WorkerFrame::Failed);
      if ((*frame)->tag != install_worker::WorkerFrame::Count) continue;
      const auto [number, bytes] = install_worker::decode_pair((*frame)->payload).value();
      counted += bytes;
      if (counted < 2 * kCap) {
        ASSERT_TRUE(send(install_worker::worker_frame(install_worker::WorkerFrame::Wait,
                                                      install_worker::encode_pair(number, 0))));
      } else {
        gone = true;
      }
    }
  }
  launcher_end.reset();
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(watch->ended_within(std::chrono::minutes(1)));
  std::cout << "the worker ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - closed)
                   .count()
            << " ms after its launcher\n";
  // Ended there and then, not once its job had stopped.
  EXPECT_EQ(worker->wait().value().code(),
            static_cast<std::uint32_t>(install_worker::kLauncherGoneExit));
  // One chunk, the largest the transfer hands over, beyond what was counted.
  const std::uint64_t slack = std::uint64_t{256} * 1024;
  EXPECT_LE(bytes_under(config->install_dir), counted + slack)
      << "counted " << counted << " before the launcher went";
}

TEST(InstallWorker, AWorkerRefusesALauncherOfAnotherVersion) {
  const std::string launcher = std::to_string(::getpid());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"0.0.1", launcher}, std::vector<std::string>{},
        std::vector<std::string>{QN_VERSION}, std::vector<std::string>{QN_VERSION, "extra"},
        std::vector<std::string>{QN_VERSION, launcher, "extra"}}) {
    platform::ProcessSpec spec;
    spec.program = QN_INSTALL_WORKER;
    spec.arguments = arguments;
    auto worker = platform::start_process(spec);
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_EQ((*worker)->wait().value().code(), 2u) << ::testing::PrintToString(arguments);
  }
}

// Stop with a worker that does not answer: the job waits for the worker
// to be ended, and meanwhile the view says at once that the press was
// taken. It offers no Stop and keeps the bar where it was; no report that
// was still on its way brings back the amounts or Stop before the job's
// closing view.
TEST(InstallWorker, StopShowsAtOnceThatTheJobIsStoppingWhileItsWorkerDoesNotAnswer) {
  WorldJobs w;
  const std::optional<CaughtDownloading> caught = install_caught_downloading(w);
  ASSERT_TRUE(caught);
  ASSERT_EQ(::kill(caught->worker.pid, SIGSTOP), 0);
  const View downloading = w.st().page.view();
  ASSERT_TRUE(downloading.can_stop);
  const std::size_t before = w.core().recorder().emitted().size();

  EXPECT_EQ(w.run("stop"), CommandReply::null());
  EXPECT_EQ(w.st().page.view(), stopping_view(downloading.progress));
  EXPECT_EQ(w.st().page.view().text, wording::text("state_stopping"));
  EXPECT_FALSE(w.st().page.view().can_stop);
  ASSERT_TRUE(w.job_done());

  std::vector<std::string> after;
  const std::vector<testing::Emitted> emitted = w.core().recorder().emitted();
  for (std::size_t i = before; i < emitted.size(); ++i) {
    if (emitted[i].event == "view") after.push_back(emitted[i].payload);
  }
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after.front(), view_json(stopping_view(downloading.progress)));
  EXPECT_EQ(after.size(), 2u) << "a report came after the stop: " << after[1];
  EXPECT_EQ(w.st().page.view().state, ViewState::Cancelled);
  EXPECT_FALSE(running_worker());
}

}  // namespace
}  // namespace launcher
